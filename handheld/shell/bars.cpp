/*
 * Draws the navigation bar, the command bar and the Start menu, and tells which part of them a pen
 * position hits. Drawing and hit testing take their positions from the same constants and helpers,
 * so what the pen hits stays in step with what is shown. No state is kept here: pressed and
 * highlighted items come in from the caller with each call. A Start menu item's number is its
 * index in one table, which supplies its label, icon and program.
 */
#include "handheld/shell/bars.h"

#include <algorithm>

#include "handheld/shell/icons.h"

namespace {

constexpr int32_t START_AREA_WIDTH = 132;
constexpr Rect OK_BOX{213, 4, 24, 18};
constexpr int32_t INPUT_WIDTH = 30;
// The height is nine rows of 20, a margin of 4 above and below, and 5 for the separator: 193
// pixels. It must change along with START_ITEMS. The top overlaps the navigation bar's last line.
constexpr Rect START_MENU_RECT{0, NAV_BAR_HEIGHT - 1, 132, 9 * 20 + 2 * 4 + 5};
constexpr int32_t START_ITEM_HEIGHT = 20;

struct StartItem {
  const char* label;
  bool isProgram;
  // Means something only when isProgram is set; the other entries just fill it in.
  ProgramId program;
};

// The programs must stay the first six entries: StartItemTop and DrawStartMenu place the separator
// before item 6 by number.
constexpr StartItem START_ITEMS[START_MENU_ITEMS] = {
    {"Today", true, ProgramId::Today},   {"Calendar", true, ProgramId::Calendar},
    {"Contacts", true, ProgramId::Contacts}, {"Inbox", true, ProgramId::Inbox},
    {"Notes", true, ProgramId::Notes},   {"Tasks", true, ProgramId::Tasks},
    {"Programs", false, ProgramId::Today}, {"Settings", false, ProgramId::Today},
    {"Help", false, ProgramId::Today},
};

// Top of item i: the program items, a separator of 5 pixels, then the rest.
int32_t StartItemTop(int32_t item) {
  // Item 5 ends 124 pixels below the menu's top and item 6 starts at 129, which leaves the five
  // separator pixels between them.
  return START_MENU_RECT.y + 4 + item * START_ITEM_HEIGHT + (item >= 6 ? 5 : 0);
}

// Slots of absent menus stay zero and an absent button keeps its default rectangle, so users of
// this struct must test the look's pointers first.
struct BarSlots {
  int32_t menuLeft[MAX_MENUS] = {};
  int32_t menuWidth[MAX_MENUS] = {};
  Rect button;
  Rect input;
};

BarSlots LayOutCommandBar(Fonts* fonts, const CommandBarLook& look) {
  BarSlots slots;
  int32_t x = 2;
  // The first null name ends the list; a menu after a gap is neither laid out, drawn nor hit.
  for (int32_t i = 0; i < MAX_MENUS && look.menus[i]; ++i) {
    slots.menuLeft[i] = x;
    // The 14 is 7 pixels on each side of the name; DrawCommandBar starts the text 7 pixels in to
    // match.
    slots.menuWidth[i] = TextWidth(fonts, FontStyle::Regular, TEXT_SIZE, look.menus[i]) + 14;
    x += slots.menuWidth[i];
  }
  slots.input = Rect{SCREEN_W - INPUT_WIDTH, COMMAND_BAR_RECT.y + 1, INPUT_WIDTH,
                     COMMAND_BAR_HEIGHT - 1};
  if (look.button) {
    int32_t width = TextWidth(fonts, FontStyle::Regular, TEXT_SIZE, look.button) + 18;
    // Placed from the right, so the button keeps a gap of 4 pixels to the input symbol however
    // wide its text is.
    slots.button = Rect{slots.input.x - width - 4, COMMAND_BAR_RECT.y + 4, width, 19};
  }
  return slots;
}

}  // namespace

void DrawNavBar(const DrawContext& context, const NavBarLook& look) {
  Canvas* canvas = context.canvas;
  FillGradientV(canvas, NAV_BAR_RECT, 0x2F63B8, 0x0C2C72);
  DrawHLine(canvas, 0, 0, SCREEN_W, 0x6E98DA);
  DrawHLine(canvas, 0, NAV_BAR_HEIGHT - 1, SCREEN_W, 0x051640);
  int32_t titleWidth = TextWidth(context.fonts, FontStyle::Bold, 12, look.title);
  if (look.startPressed) {
    // The title starts at 28, so adding 34 shades 6 pixels beyond its end. The cap keeps the shade
    // within the area that NavBarStartHit accepts.
    BlendRect(canvas, Rect{0, 1, std::min(START_AREA_WIDTH, titleWidth + 34), NAV_BAR_HEIGHT - 2},
              0x000000, 90);
  }
  DrawStartFlag(canvas, 6, 6, 14);
  DrawLabel(context, 28, 18, look.title, 0xFFFFFF, FontStyle::Bold, 12);

  // The clock and the speaker are placed from this right edge leftwards, so they move aside when
  // the "ok" box is shown.
  int32_t right = look.showOk ? OK_BOX.x - 6 : SCREEN_W - 6;
  int32_t clockWidth = TextWidth(context.fonts, FontStyle::Regular, TEXT_SIZE, look.clock);
  DrawLabel(context, right - clockWidth, 17, look.clock, 0xFFFFFF);
  DrawSpeakerIcon(canvas, right - clockWidth - 18, 7, 0xE8EEF8);
  if (look.showOk) {
    // Filling the box twice, the second time a pixel smaller, leaves the first colour as a border.
    FillRoundRect(canvas, OK_BOX, 9, look.okPressed ? 0x0A1C48 : 0xF2F5FA);
    FillRoundRect(canvas, RectInset(OK_BOX, 1), 8, look.okPressed ? 0x30569A : 0x1D4A96);
    int32_t width = TextWidth(context.fonts, FontStyle::Bold, TEXT_SIZE, "ok");
    DrawLabel(context, OK_BOX.x + (OK_BOX.width - width) / 2, OK_BOX.y + 13, "ok", 0xFFFFFF,
              FontStyle::Bold);
  }
}

bool NavBarStartHit(int32_t x, int32_t y) {
  return RectContains(Rect{0, 0, START_AREA_WIDTH, NAV_BAR_HEIGHT}, x, y);
}

bool NavBarOkHit(int32_t x, int32_t y) {
  // A little more than the drawn box: the pen is not precise.
  return RectContains(Rect{OK_BOX.x - 4, 0, SCREEN_W - OK_BOX.x + 4, NAV_BAR_HEIGHT}, x, y);
}

void DrawCommandBar(const DrawContext& context, const CommandBarLook& look) {
  Canvas* canvas = context.canvas;
  FillGradientV(canvas, COMMAND_BAR_RECT, 0xF7F6F3, 0xD3D0C8);
  DrawHLine(canvas, 0, COMMAND_BAR_RECT.y, SCREEN_W, 0x8C8A84);
  BarSlots slots = LayOutCommandBar(context.fonts, look);
  for (int32_t i = 0; i < MAX_MENUS && look.menus[i]; ++i) {
    bool pressed = look.pressed == i;
    if (pressed) {
      FillRect(canvas, Rect{slots.menuLeft[i], COMMAND_BAR_RECT.y + 2, slots.menuWidth[i],
                            COMMAND_BAR_HEIGHT - 3}, COLOR_HIGHLIGHT);
    }
    DrawLabel(context, slots.menuLeft[i] + 7, COMMAND_BAR_RECT.y + 17, look.menus[i],
              pressed ? COLOR_HIGHLIGHT_TEXT : COLOR_TEXT);
  }
  if (look.button) {
    DrawBevel(canvas, slots.button, look.pressed == COMMAND_BUTTON);
    // The text moves with the bevel, a pixel right and down, so that the button looks pushed in.
    int32_t shift = look.pressed == COMMAND_BUTTON ? 1 : 0;
    DrawLabel(context, slots.button.x + 9 + shift, slots.button.y + 14 + shift, look.button,
              COLOR_TEXT);
  }
  if (look.pressed == COMMAND_INPUT) BlendRect(canvas, slots.input, COLOR_HIGHLIGHT, 80);
  DrawKeyboardIcon(canvas, slots.input.x + 2, COMMAND_BAR_RECT.y + 7);
}

int32_t CommandBarHit(Fonts* fonts, const CommandBarLook& look, int32_t x, int32_t y) {
  if (!RectContains(COMMAND_BAR_RECT, x, y)) return -1;
  BarSlots slots = LayOutCommandBar(fonts, look);
  if (RectContains(slots.input, x, y)) return COMMAND_INPUT;
  // The button accepts the pen 2 pixels beyond its edge, half of the gap to the input symbol. It
  // is tested before the menus, so it wins where the two would meet.
  if (look.button && RectContains(RectInset(slots.button, -2), x, y)) return COMMAND_BUTTON;
  for (int32_t i = 0; i < MAX_MENUS && look.menus[i]; ++i) {
    // Only x is compared, since the bar's rectangle has already settled y. The right edge is
    // excluded, so a position on the border of two menus belongs to the right one.
    if (x >= slots.menuLeft[i] && x < slots.menuLeft[i] + slots.menuWidth[i]) return i;
  }
  return -1;
}

void DrawStartMenu(const DrawContext& context, int32_t highlight) {
  Canvas* canvas = context.canvas;
  // A soft shadow to the right and below, then the menu's frame.
  BlendRect(canvas, Rect{START_MENU_RECT.x + 3, START_MENU_RECT.y + 3, START_MENU_RECT.width,
                         START_MENU_RECT.height}, 0x000000, 70);
  FillRect(canvas, START_MENU_RECT, 0x3C3C3C);
  FillRect(canvas, RectInset(START_MENU_RECT, 1), COLOR_WINDOW);
  for (int32_t item = 0; item < START_MENU_ITEMS; ++item) {
    int32_t top = StartItemTop(item);
    bool lit = item == highlight;
    Rect row{START_MENU_RECT.x + 2, top, START_MENU_RECT.width - 4, START_ITEM_HEIGHT};
    if (lit) FillRect(canvas, row, COLOR_HIGHLIGHT);
    const StartItem& entry = START_ITEMS[item];
    if (entry.isProgram) DrawProgramIcon(canvas, entry.program, row.x + 4, top + 2);
    DrawLabel(context, row.x + 26, top + 14, entry.label,
              lit ? COLOR_HIGHLIGHT_TEXT : COLOR_TEXT);
    if (item == 6) {
      // Three pixels above item 6 is the middle of the five-pixel gap.
      DrawHLine(canvas, row.x + 4, top - 3, row.width - 8, COLOR_SEPARATOR);
    }
    if (!entry.isProgram) {
      // The items that open sub-menus carry a small arrow.
      for (int32_t i = 0; i < 4; ++i) {
        // Four lines of 8, 6, 4 and 2 pixels, each starting one lower, form a triangle pointing
        // right.
        DrawVLine(canvas, row.x + row.width - 10 + i, top + 6 + i, 8 - 2 * i,
                  lit ? COLOR_HIGHLIGHT_TEXT : COLOR_TEXT);
      }
    }
  }
}

// Also true on the margins and the separator, where StartMenuItemAt returns -1; the two together
// tell a miss inside the menu from one outside it.
bool StartMenuContains(int32_t x, int32_t y) { return RectContains(START_MENU_RECT, x, y); }

int32_t StartMenuItemAt(int32_t x, int32_t y) {
  if (!RectContains(START_MENU_RECT, x, y)) return -1;
  for (int32_t item = 0; item < START_MENU_ITEMS; ++item) {
    int32_t top = StartItemTop(item);
    if (y >= top && y < top + START_ITEM_HEIGHT) return item;
  }
  return -1;
}

bool StartMenuProgram(int32_t item, ProgramId* program) {
  // The range is checked before the table is read, so -1 from StartMenuItemAt may be passed in. On
  // false, *program is left untouched.
  if (item < 0 || item >= START_MENU_ITEMS || !START_ITEMS[item].isProgram) return false;
  *program = START_ITEMS[item].program;
  return true;
}
