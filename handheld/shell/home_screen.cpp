/*
 * Paints a list of program entries below a banner and an owner line, and turns pen and key input
 * on that list into requests. Painting and hit testing share one rectangle function, so an entry
 * reacts exactly where it is laid out. The input handlers change only the HomeState they are given
 * and return a Request for the caller to carry out; they draw nothing. The backdrop has to be
 * painted first because it fills the whole content area.
 */
#include "handheld/shell/home_screen.h"

#include "handheld/shell/icons.h"

namespace {

constexpr ProgramId ENTRY_PROGRAMS[HOME_ENTRIES] = {ProgramId::Calendar, ProgramId::Contacts,
                                                    ProgramId::Inbox, ProgramId::Tasks,
                                                    ProgramId::Notes};
constexpr int32_t BANNER_HEIGHT = 38;
constexpr int32_t OWNER_HEIGHT = 28;
constexpr int32_t ENTRY_HEIGHT = 38;
constexpr int32_t FIRST_ENTRY_Y = NAV_BAR_HEIGHT + BANNER_HEIGHT + OWNER_HEIGHT;

// Entry 0 starts 66 pixels (38 + 28) below the navigation bar and entry 2 another 76 below that.
Rect EntryRect(int32_t entry) {
  return Rect{0, FIRST_ENTRY_Y + entry * ENTRY_HEIGHT, SCREEN_W, ENTRY_HEIGHT};
}

void DrawBackdrop(const DrawContext& context) {
  Canvas* canvas = context.canvas;
  FillRect(canvas, CONTENT_RECT, COLOR_WINDOW);
  // The theme's soft swirl in the lower right, behind the entries.
  Rect saved = CanvasPushClip(canvas, CONTENT_RECT);
  // The centres lie to the right of the 240-pixel screen, so the clip is needed to contain the
  // discs. Each covers part of the one before, leaving bands whose left edges reach x = 100, 140
  // and 200.
  FillDiscAA(canvas, 290.0f, 330.0f, 190.0f, 0xEDF3FC);
  FillDiscAA(canvas, 300.0f, 345.0f, 160.0f, 0xFFFFFF);
  FillDiscAA(canvas, 320.0f, 360.0f, 120.0f, 0xF3F7FD);
  CanvasPopClip(canvas, saved);
}

void DrawBanner(const DrawContext& context) {
  Canvas* canvas = context.canvas;
  Rect banner{0, NAV_BAR_HEIGHT, SCREEN_W, BANNER_HEIGHT};
  FillGradientH(canvas, banner, 0xD5E3F7, 0xFFFFFF);
  DrawHLine(canvas, 0, banner.y + banner.height - 1, SCREEN_W, 0xB7C8E4);
  DrawStartFlag(canvas, 8, banner.y + 8, 21);
  DrawLabel(context, 38, banner.y + 16, "Kestrane Handheld", 0x5A6E91, FontStyle::Bold, 10);
  DrawLabel(context, 38, banner.y + 31, FormatLongDate(context.now), 0x0C2C72, FontStyle::Bold,
            TEXT_SIZE);
}

void DrawOwner(const DrawContext& context, const std::string& owner) {
  int32_t top = NAV_BAR_HEIGHT + BANNER_HEIGHT;
  DrawOwnerIcon(context.canvas, 8, top + 6);
  int32_t width = DrawLabel(context, 32, top + 18, "Owner: ", COLOR_GRAY_TEXT);
  // The name gets what the label left of the line and ends by SCREEN_W - 8, since 32 + width +
  // (SCREEN_W - 40 - width) is that value.
  std::string name = ElideText(context.fonts, FontStyle::Bold, TEXT_SIZE, owner,
                               SCREEN_W - 40 - width);
  DrawLabel(context, 32 + width, top + 18, name, COLOR_TEXT, FontStyle::Bold);
  DrawHLine(context.canvas, 6, top + OWNER_HEIGHT - 1, SCREEN_W - 12, COLOR_SEPARATOR);
}

void DrawEntry(const DrawContext& context, int32_t entry, bool lit, const std::string& line) {
  Rect rect = EntryRect(entry);
  if (lit) {
    FillGradientV(context.canvas, Rect{2, rect.y + 1, SCREEN_W - 4, rect.height - 2}, 0x2D62B6,
                  0x163F86);
  }
  DrawProgramIcon(context.canvas, ENTRY_PROGRAMS[entry], 8, rect.y + 11);
  uint32_t titleColor = lit ? COLOR_HIGHLIGHT_TEXT : COLOR_TEXT;
  uint32_t lineColor = lit ? 0xDDE7F7 : COLOR_GRAY_TEXT;
  DrawLabel(context, 32, rect.y + 16, ProgramTitle(ENTRY_PROGRAMS[entry]), titleColor,
            FontStyle::Bold);
  std::string fitted = ElideText(context.fonts, FontStyle::Regular, TEXT_SIZE, line, SCREEN_W - 40);
  DrawLabel(context, 32, rect.y + 30, fitted, lineColor);
  // The separator lies on the rectangle's last row, which the lit gradient leaves uncovered.
  if (!lit && entry + 1 < HOME_ENTRIES) {
    DrawHLine(context.canvas, 32, rect.y + rect.height - 1, SCREEN_W - 38, 0xE3E8F0);
  }
}

}  // namespace

ProgramId HomeEntryProgram(int32_t entry) {
  // An entry out of range yields the program of entry 0.
  return ENTRY_PROGRAMS[entry >= 0 && entry < HOME_ENTRIES ? entry : 0];
}

int32_t HomeEntryAt(int32_t x, int32_t y) {
  for (int32_t entry = 0; entry < HOME_ENTRIES; ++entry) {
    if (RectContains(EntryRect(entry), x, y)) return entry;
  }
  return -1;
}

void DrawHome(const DrawContext& context, const HomeState& state, const std::string& owner,
              const HomeSummary& summary) {
  DrawBackdrop(context);
  DrawBanner(context);
  DrawOwner(context, owner);
  for (int32_t entry = 0; entry < HOME_ENTRIES; ++entry) {
    DrawEntry(context, entry, entry == state.highlight, summary.lines[entry]);
  }
}

Request HomePen(HomeState* state, PenPhase phase, int32_t x, int32_t y) {
  int32_t entry = HomeEntryAt(x, y);
  switch (phase) {
    case PenPhase::Down:
      state->pressed = entry;
      if (entry < 0 || entry == state->highlight) return NoRequest();
      state->highlight = entry;
      return Redraw();
    case PenPhase::Move:
      return NoRequest();
    case PenPhase::Up: {
      // Moves leave pressed alone, so sliding off an entry and back before release still opens it.
      // Testing pressed for -1 first stops a press and release outside the list from matching and
      // indexing the table with -1.
      int32_t pressed = state->pressed;
      state->pressed = -1;
      if (pressed >= 0 && pressed == entry) return OpenProgram(ENTRY_PROGRAMS[entry]);
      return NoRequest();
    }
  }
  return NoRequest();
}

Request HomeKey(HomeState* state, uint8_t key) {
  if (key == VK_UP || key == VK_DOWN) {
    // The highlight stops at both ends instead of wrapping, which also keeps it a valid index for
    // the unchecked lookup below.
    int32_t next = state->highlight + (key == VK_DOWN ? 1 : -1);
    if (next < 0 || next >= HOME_ENTRIES) return NoRequest();
    state->highlight = next;
    return Redraw();
  }
  if (key == VK_ACTION || key == VK_RETURN) {
    return OpenProgram(ENTRY_PROGRAMS[state->highlight]);
  }
  return NoRequest();
}
