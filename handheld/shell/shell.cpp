/*
 * Creates the shell, draws its frames and frees it. A frame is either the running program with its
 * bars or a fitted picture, with an animation drawn over it or, when scrolling, in its place.
 * ShellCreate must succeed before anything else, as it sizes the frame buffers and resets each
 * program's state. ShellRender then compares the time, the animation step and the dirty flag with
 * the last call, and hands out pixels only when they differ from those shown before.
 */
#include <algorithm>
#include <cstring>
#include <ctime>

#include "handheld/shell/image_fit.h"
#include "handheld/shell/image_loader.h"
#include "handheld/shell/shell_internal.h"

namespace {

// Returns false so that a caller can report and leave in one statement; a null error just drops
// the message.
bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

bool SetUpImage(Shell* shell, std::string* error) {
  ImageFit fit = ImageFit::Fit;
  if (!ParseImageFit(shell->options.imageFit, &fit)) {
    return Fail(error, "unknown image fit \"" + shell->options.imageFit +
                           "\" (fit, cover, crop or stretch)");
  }
  RgbImage image;
  if (!LoadImageFile(shell->options.imagePath, &image, error)) return false;
  shell->picture.resize(static_cast<size_t>(SCREEN_W) * SCREEN_H);
  FitImage(image, fit, SCREEN_W, SCREEN_H, shell->picture.data());
  // Set last, so a bad fit name or an unreadable file leaves image mode off.
  shell->imageMode = true;
  return true;
}

// A plain picture draws no text, so the fonts can stay null in image mode unless the clock
// animation is on.
bool NeedsFonts(const Shell& shell) {
  return !shell.imageMode || shell.animation.kind == AnimationKind::Clock;
}

ClockTime ClockNow(const Shell& shell, int64_t nowMs, int64_t* timeKey) {
  bool fixed = shell.options.fixedTimeMs >= 0;
  int64_t ms = fixed ? shell.options.fixedTimeMs : nowMs;
  // The key numbers the second or minute on display, so it changes just when the clock text would:
  // 125000 ms is minute 2. Division rounds towards zero, so the next line takes one off for times
  // before zero; -1 ms gives -1, not 0.
  int64_t unit = shell.options.showSeconds ? 1000 : 60000;
  *timeKey = ms / unit - (ms % unit < 0 ? 1 : 0);
  return BreakDownTime(ms, fixed);
}

void DrawProgram(const DrawContext& context, const Shell& shell) {
  switch (shell.program) {
    case ProgramId::Today: {
      HomeSummary summary;
      summary.lines[0] = CalendarSummary(context.now);
      summary.lines[1] = std::to_string(CONTACT_COUNT) + " contacts";
      summary.lines[2] = InboxSummary(shell.inbox);
      summary.lines[3] = TasksSummary(shell.tasks);
      summary.lines[4] = "Tap here to write a note";
      DrawHome(context, shell.home, shell.options.ownerName, summary);
      break;
    }
    case ProgramId::Calendar: DrawCalendar(context, shell.calendar); break;
    case ProgramId::Contacts: DrawContacts(context, shell.contacts); break;
    case ProgramId::Inbox: DrawInbox(context, shell.inbox); break;
    case ProgramId::Tasks: DrawTasks(context, shell.tasks); break;
    case ProgramId::Notes: DrawNotes(context, shell.notes); break;
  }
}

void DrawShell(Shell* shell, Canvas* canvas, const ClockTime& now) {
  DrawContext context{canvas, shell->fonts, now};
  // The program comes first, then the bars, and the start menu last so that it lies on top.
  DrawProgram(context, *shell);
  NavBarLook nav;
  nav.title = shell->program == ProgramId::Today ? "Start" : ProgramTitle(shell->program);
  nav.clock = FormatClock(now, shell->options.showSeconds);
  nav.showOk = shell->program != ProgramId::Today;
  nav.startPressed = shell->startButtonPressed || shell->startMenuOpen;
  nav.okPressed = shell->okPressed;
  DrawNavBar(context, nav);
  DrawCommandBar(context, ShellCommandBar(*shell));
  if (shell->startMenuOpen) DrawStartMenu(context, shell->startHighlight);
}

void DrawFrame(Shell* shell, const ClockTime& now, int64_t animationFrame) {
  Canvas canvas = CanvasOver(shell->frame.data(), SCREEN_W, SCREEN_H);
  DrawContext context{&canvas, shell->fonts, now};
  if (shell->imageMode) {
    if (shell->animation.kind == AnimationKind::Scroll) {
      ScrollPicture(&canvas, shell->picture.data(), animationFrame);
      return;
    }
    // Both buffers are one screen in size, so the copy reuses the frame's storage, which the
    // canvas already points into.
    shell->frame = shell->picture;
  } else {
    DrawShell(shell, &canvas, now);
  }
  DrawAnimation(context, shell->animation, animationFrame);
}

}  // namespace

CommandBarLook ShellCommandBar(const Shell& shell) {
  // Notes keeps its own pressed item; the other programs share the shell's.
  if (shell.program == ProgramId::Notes) return NotesCommandBar(shell.notes);
  CommandBarLook look;
  look.menus[0] = "New";
  if (shell.program != ProgramId::Today) look.menus[1] = "Tools";
  look.pressed = shell.barPressed;
  return look;
}

Shell* ShellCreate(const ShellOptions& options, std::string* error) {
  Shell* shell = new Shell;
  shell->options = options;
  // The steps stop at the first failure, so error keeps the message of the one that failed.
  bool ok = ParseAnimation(options.animation, &shell->animation, error) &&
            (options.imagePath.empty() || SetUpImage(shell, error));
  // Has to follow the steps above, since the answer depends on the animation kind and on image
  // mode.
  if (ok && NeedsFonts(*shell)) {
    shell->fonts = FontsCreate(error);
    ok = shell->fonts != nullptr;
  }
  if (!ok) {
    ShellDestroy(shell);
    return nullptr;
  }
  // Input before the first drawing still needs a date (the calendar's day).
  int64_t unused = 0;
  int64_t startMs = options.fixedTimeMs >= 0 ? options.fixedTimeMs
                                             : static_cast<int64_t>(std::time(nullptr)) * 1000;
  shell->now = ClockNow(*shell, startMs, &unused);
  shell->frame.assign(static_cast<size_t>(SCREEN_W) * SCREEN_H, 0);
  shell->shown = shell->frame;
  CalendarReset(&shell->calendar);
  ContactsReset(&shell->contacts);
  InboxReset(&shell->inbox);
  TasksReset(&shell->tasks);
  NotesReset(&shell->notes);
  // The scrolling list is an address book: let the title say so.
  if (shell->animation.kind == AnimationKind::Scroll) shell->program = ProgramId::Contacts;
  return shell;
}

void ShellDestroy(Shell* shell) {
  if (!shell) return;
  FontsDestroy(shell->fonts);
  delete shell;
}

// Returns true only when pixels was written; it must have room for SCREEN_W * SCREEN_H values. On
// false the caller's buffer is untouched.
bool ShellRender(Shell* shell, uint16_t* pixels, int64_t nowMs) {
  if (!shell || !pixels) return false;
  int64_t timeKey = 0;
  ClockTime now = ClockNow(*shell, nowMs, &timeKey);
  int64_t animationFrame = AnimationFrame(shell->animation, nowMs);
  // The cheap test: without input, a new time key or an animation step, nothing is drawn. With a
  // fixed time the key stays the same.
  if (shell->everShown && !shell->dirty && timeKey == shell->lastTimeKey &&
      animationFrame == shell->lastAnimationFrame) {
    return false;
  }
  shell->now = now;
  DrawFrame(shell, now, animationFrame);
  shell->dirty = false;
  // Stored even if the frame turns out the same, so it is not drawn again for the same moment.
  shell->lastTimeKey = timeKey;
  shell->lastAnimationFrame = animationFrame;
  // Input that changed state but not pixels (a tap on nothing) is no change.
  if (shell->everShown && shell->frame == shell->shown) return false;
  shell->shown = shell->frame;
  shell->everShown = true;
  std::memcpy(pixels, shell->shown.data(), shell->shown.size() * sizeof(uint16_t));
  return true;
}
