// The pen and the keys: which part of the screen or which program gets them.
#include <algorithm>

#include "handheld/shell/shell_internal.h"

namespace {

constexpr uint8_t VK_ESCAPE = 0x1B;
constexpr uint8_t VK_SHIFT = 0x10;
constexpr uint8_t VK_LSHIFT = 0xA0;
constexpr uint8_t VK_RSHIFT = 0xA1;
// The screen is 240 x 320, so the clamp leaves points on it as they are, and a point beyond it
// stays beyond: x = 40000 becomes 4096, still right of column 239.
constexpr int32_t PEN_RANGE = 4096;

PenPhase PhaseOf(PenAction action) {
  switch (action) {
    case PenAction::Down: return PenPhase::Down;
    case PenAction::Move: return PenPhase::Move;
    case PenAction::Up: return PenPhase::Up;
  }
  return PenPhase::Move;
}

// The reverse of StartMenuProgram, found by trying the items in turn. A program without an item
// gives 0, so the highlight then starts on the first one.
int32_t StartItemOf(ProgramId program) {
  for (int32_t item = 0; item < START_MENU_ITEMS; ++item) {
    ProgramId itemProgram;
    if (StartMenuProgram(item, &itemProgram) && itemProgram == program) return item;
  }
  return 0;
}

// "ok", Escape: an open entry closes first, then the program.
Request Back(Shell* shell) {
  // Tasks and Notes have no entry to close here, so closed stays false and they leave for Today at
  // once. On Today itself there is nowhere further back, and nothing is redrawn.
  bool closed = false;
  switch (shell->program) {
    case ProgramId::Calendar: closed = CalendarBack(&shell->calendar); break;
    case ProgramId::Contacts: closed = ContactsBack(&shell->contacts); break;
    case ProgramId::Inbox: closed = InboxBack(&shell->inbox); break;
    default: break;
  }
  if (closed) return Redraw();
  return shell->program == ProgramId::Today ? NoRequest()
                                            : Request{RequestKind::GoToday, ProgramId::Today};
}

Request ContentPen(Shell* shell, PenPhase phase, int32_t x, int32_t y) {
  switch (shell->program) {
    case ProgramId::Today: return HomePen(&shell->home, phase, x, y);
    case ProgramId::Calendar: return CalendarPen(&shell->calendar, shell->now, phase, x, y);
    case ProgramId::Contacts: return ContactsPen(&shell->contacts, phase, x, y);
    case ProgramId::Inbox: return InboxPen(&shell->inbox, phase, x, y);
    case ProgramId::Tasks: return TasksPen(&shell->tasks, phase, x, y);
    case ProgramId::Notes: return NotesPen(&shell->notes, phase, x, y);
  }
  return NoRequest();
}

// Notes gets the whole stroke and keeps its own pressed item. For the others the press is
// remembered in barPressed and compared on the lift, so "New" counts only if the pen goes down and
// up on it.
Request CommandBarPen(Shell* shell, PenPhase phase, int32_t x, int32_t y) {
  if (shell->program == ProgramId::Notes) {
    return NotesCommandPen(&shell->notes, shell->fonts, phase, x, y);
  }
  int32_t hit = CommandBarHit(shell->fonts, ShellCommandBar(*shell), x, y);
  if (phase == PenPhase::Move) return NoRequest();
  if (phase == PenPhase::Down) {
    shell->barPressed = hit;
    return hit >= 0 ? Redraw() : NoRequest();
  }
  int32_t pressed = shell->barPressed;
  shell->barPressed = -1;
  if (pressed < 0) return NoRequest();
  // "New" on Today starts a note; the other menus only show that they were hit.
  if (pressed == hit && hit == 0 && shell->program == ProgramId::Today) {
    return OpenProgram(ProgramId::Notes);
  }
  return Redraw();
}

// The pen going down moves the highlight; only a lift on the same item starts its program. Down on
// item 2 and up on item 3 leaves the menu open with item 2 highlighted.
Request StartMenuPen(Shell* shell, PenPhase phase, int32_t x, int32_t y) {
  int32_t item = StartMenuItemAt(x, y);
  if (phase == PenPhase::Down) {
    shell->startPressed = item;
    if (item < 0 || item == shell->startHighlight) return NoRequest();
    shell->startHighlight = item;
    return Redraw();
  }
  if (phase == PenPhase::Move) return NoRequest();
  int32_t pressed = shell->startPressed;
  shell->startPressed = -1;
  ProgramId program;
  if (item < 0 || item != pressed || !StartMenuProgram(item, &program)) return NoRequest();
  shell->startMenuOpen = false;
  return OpenProgram(program);
}

// Runs only when the pen goes down, and is more than a query: it may close the menu. An open menu
// is tested first, so it takes points that would otherwise go to the bars or the content.
PenZone ZoneOfDown(Shell* shell, int32_t x, int32_t y) {
  if (shell->startMenuOpen) {
    if (StartMenuContains(x, y)) return PenZone::StartMenu;
    // A tap outside the menu only closes it.
    shell->startMenuOpen = false;
    shell->dirty = true;
    // With no zone the rest of the stroke is dropped too, so the tap that closes the menu does not
    // also press what lies there.
    return PenZone::None;
  }
  if (y < NAV_BAR_HEIGHT) {
    if (shell->program != ProgramId::Today && NavBarOkHit(x, y)) return PenZone::Ok;
    return NavBarStartHit(x, y) ? PenZone::Start : PenZone::None;
  }
  if (y >= COMMAND_BAR_RECT.y) return PenZone::CommandBar;
  return PenZone::Content;
}

// The zone was fixed when the pen went down, so x and y may by now be off the button. A lift there
// releases the button without acting, and the redraw shows it released.
Request NavBarPen(Shell* shell, PenZone zone, PenPhase phase, int32_t x, int32_t y) {
  bool* pressed = zone == PenZone::Start ? &shell->startButtonPressed : &shell->okPressed;
  if (phase == PenPhase::Down) {
    *pressed = true;
    return Redraw();
  }
  if (phase == PenPhase::Move) return NoRequest();
  *pressed = false;
  if (zone == PenZone::Ok) return NavBarOkHit(x, y) ? Back(shell) : Redraw();
  if (!NavBarStartHit(x, y)) return Redraw();
  shell->startMenuOpen = true;
  shell->startHighlight = StartItemOf(shell->program);
  return Redraw();
}

Request ProgramKey(Shell* shell, uint8_t key) {
  switch (shell->program) {
    case ProgramId::Today: return HomeKey(&shell->home, key);
    case ProgramId::Calendar: return CalendarKey(&shell->calendar, shell->now, key);
    case ProgramId::Contacts: return ContactsKey(&shell->contacts, key);
    case ProgramId::Inbox: return InboxKey(&shell->inbox, key);
    case ProgramId::Tasks: return TasksKey(&shell->tasks, key);
    case ProgramId::Notes: return NotesKey(&shell->notes, shell->fonts, key, shell->shiftDown);
  }
  return NoRequest();
}

// The highlight stops at both ends and does not wrap: Up on item 0 gives -1 and is ignored. Keys
// without a case are swallowed, so the program behind the menu does not see them.
Request StartMenuKey(Shell* shell, uint8_t key) {
  switch (key) {
    case VK_UP:
    case VK_DOWN: {
      int32_t next = shell->startHighlight + (key == VK_DOWN ? 1 : -1);
      if (next < 0 || next >= START_MENU_ITEMS) return NoRequest();
      shell->startHighlight = next;
      return Redraw();
    }
    case VK_ACTION:
    case VK_RETURN: {
      ProgramId program;
      if (!StartMenuProgram(shell->startHighlight, &program)) return NoRequest();
      shell->startMenuOpen = false;
      return OpenProgram(program);
    }
    case VK_LEFT:
    case VK_ESCAPE:
      shell->startMenuOpen = false;
      return Redraw();
    default:
      return NoRequest();
  }
}

}  // namespace

// Also cuts off a stroke in progress, as when a hardware button is pressed with the pen down. With
// penZone at None the later moves and the lift go nowhere, so the pressed marks that the lift
// would have cleared must be cleared here.
void ShellOpen(Shell* shell, ProgramId program) {
  shell->startMenuOpen = false;
  shell->penZone = PenZone::None;
  shell->startButtonPressed = shell->okPressed = false;
  shell->barPressed = -1;
  shell->notes.barPressed = -1;
  shell->notes.stroking = false;
  // Starting a program shows its first page; what it holds stays.
  shell->calendar.detailOpen = shell->contacts.detailOpen = shell->inbox.detailOpen = false;
  // Compares with the program still running, so it must come before the assignment below. Opening
  // Calendar from Calendar closes the entry but keeps the day and the selection.
  if (program == ProgramId::Calendar && shell->program != ProgramId::Calendar) {
    shell->calendar.dayOffset = 0;
    shell->calendar.selected = 0;
  }
  shell->program = program;
  shell->dirty = true;
}

void ShellApply(Shell* shell, const Request& request) {
  switch (request.kind) {
    case RequestKind::None: break;
    case RequestKind::Redraw: shell->dirty = true; break;
    case RequestKind::Open: ShellOpen(shell, request.program); break;
    case RequestKind::GoToday: ShellOpen(shell, ProgramId::Today); break;
  }
}

void ShellPen(Shell* shell, PenAction action, int32_t x, int32_t y) {
  if (!shell || shell->imageMode) return;
  // Points far off the screen only ever mean "off the screen"; bounding them
  // keeps the ink's arithmetic well inside its range.
  x = std::clamp(x, -PEN_RANGE, PEN_RANGE);
  y = std::clamp(y, -PEN_RANGE, PEN_RANGE);
  PenPhase phase = PhaseOf(action);
  if (phase == PenPhase::Down) shell->penZone = ZoneOfDown(shell, x, y);
  // Copied before a lift clears it, so the lift still reaches the zone where the stroke began,
  // even if it ends over another one. A move or lift without a pen down finds None and does
  // nothing.
  PenZone zone = shell->penZone;
  if (phase == PenPhase::Up) shell->penZone = PenZone::None;
  switch (zone) {
    case PenZone::None: break;
    case PenZone::Start:
    case PenZone::Ok: ShellApply(shell, NavBarPen(shell, zone, phase, x, y)); break;
    case PenZone::StartMenu: ShellApply(shell, StartMenuPen(shell, phase, x, y)); break;
    case PenZone::CommandBar: ShellApply(shell, CommandBarPen(shell, phase, x, y)); break;
    case PenZone::Content: ShellApply(shell, ContentPen(shell, phase, x, y)); break;
  }
}

void ShellKey(Shell* shell, uint8_t virtualKey, bool down) {
  if (!shell || shell->imageMode) return;
  if (virtualKey == VK_LWIN) {
    // Alone, the Windows key shows Today; with a hardware button it only
    // says which button it was.
    if (down) {
      shell->windowsKeyDown = true;
      shell->windowsKeyCombined = false;
    } else if (shell->windowsKeyDown) {
      shell->windowsKeyDown = false;
      if (!shell->windowsKeyCombined) ShellOpen(shell, ProgramId::Today);
    }
    return;
  }
  // Shift must be handled before releases are dropped below, or shiftDown would stay set after the
  // key is let go.
  if (virtualKey == VK_SHIFT || virtualKey == VK_LSHIFT || virtualKey == VK_RSHIFT) {
    shell->shiftDown = down;
    return;
  }
  if (!down) return;
  // In the sequence 0x5B down, 0xC1 down, 0x5B up, the second key sets this mark, so Calendar
  // opens and the last release does not replace it with Today.
  if (shell->windowsKeyDown) shell->windowsKeyCombined = true;
  if (virtualKey >= VK_APP1 && virtualKey <= VK_APP5) {
    constexpr ProgramId BUTTON_PROGRAMS[5] = {ProgramId::Calendar, ProgramId::Contacts,
                                              ProgramId::Inbox, ProgramId::Tasks,
                                              ProgramId::Notes};
    ShellOpen(shell, BUTTON_PROGRAMS[virtualKey - VK_APP1]);
    return;
  }
  if (shell->startMenuOpen) {
    ShellApply(shell, StartMenuKey(shell, virtualKey));
    return;
  }
  // An open menu has already taken its Escape above. Here the key goes to Back, and ProgramKey
  // never receives it.
  if (virtualKey == VK_ESCAPE) {
    ShellApply(shell, Back(shell));
    return;
  }
  ShellApply(shell, ProgramKey(shell, virtualKey));
}
