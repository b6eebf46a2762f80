/*
 * Draws small fixed-size pictures by layering filled shapes and anti-aliased strokes at offsets
 * from a top-left corner. No state is kept between calls; within a picture the order of calls
 * matters, because later shapes cover earlier ones and borders are made by filling a larger box
 * and then a smaller one inside it. Program icons are reached through a single switch, and some of
 * them reuse the public flag and envelope drawings.
 */
#include "handheld/shell/icons.h"

namespace {

// Stroke and disc coordinates are floats so that they can fall on half pixels; box coordinates
// stay integers.
float F(int32_t value) { return static_cast<float>(value); }

// The 12 x 12 page inside the 14 x 14 box leaves a one-pixel frame. Day cells are 2 pixels wide at
// a step of 3, so the fourth spans x + 12 to x + 13 and just fits the page. The two rings come
// last because they cross the frame and the red header.
void DrawCalendarIcon(Canvas* canvas, int32_t x, int32_t y) {
  FillRoundRect(canvas, Rect{x + 1, y + 1, 14, 14}, 2, 0x5A5A5A);
  FillRect(canvas, Rect{x + 2, y + 2, 12, 12}, 0xFFFFFF);
  FillGradientV(canvas, Rect{x + 2, y + 2, 12, 4}, 0xE85C4A, 0xB82A1E);
  for (int32_t row = 0; row < 3; ++row) {
    for (int32_t column = 0; column < 4; ++column) {
      uint32_t color = (row == 1 && column == 2) ? 0x2E63C8 : 0xB5BDC9;
      FillRect(canvas, Rect{x + 3 + column * 3, y + 7 + row * 2, 2, 1}, color);
    }
  }
  FillRect(canvas, Rect{x + 4, y, 1, 3}, 0x303030);
  FillRect(canvas, Rect{x + 11, y, 1, 3}, 0x303030);
}

void DrawContactsIcon(Canvas* canvas, int32_t x, int32_t y) {
  FillRoundRect(canvas, Rect{x + 1, y + 2, 14, 12}, 2, 0x2F5F9E);
  FillRect(canvas, Rect{x + 2, y + 3, 12, 10}, 0xEAF1FB);
  FillDiscAA(canvas, F(x) + 5.5f, F(y) + 6.5f, 2.0f, 0xC8875A);
  FillRoundRect(canvas, Rect{x + 3, y + 9, 6, 4}, 2, 0x3C78C8);
  for (int32_t line = 0; line < 3; ++line) {
    FillRect(canvas, Rect{x + 10, y + 5 + line * 2, 3, 1}, 0x7C8CA6);
  }
}

void DrawInboxIcon(Canvas* canvas, int32_t x, int32_t y) { DrawEnvelope(canvas, x, y, false); }

void DrawTasksIcon(Canvas* canvas, int32_t x, int32_t y) {
  FillRoundRect(canvas, Rect{x + 2, y + 1, 12, 15}, 2, 0x8A5A2B);
  FillRect(canvas, Rect{x + 3, y + 3, 10, 12}, 0xFFFFFF);
  FillRoundRect(canvas, Rect{x + 5, y, 6, 3}, 1, 0x9AA3AE);
  // Both strokes share the point (x + 7, y + 11.5), which joins them into one tick.
  DrawLineAA(canvas, F(x) + 5, F(y) + 9, F(x) + 7, F(y) + 11.5f, 1.6f, 0x1E9A3A);
  DrawLineAA(canvas, F(x) + 7, F(y) + 11.5f, F(x) + 11, F(y) + 5.5f, 1.6f, 0x1E9A3A);
}

void DrawNotesIcon(Canvas* canvas, int32_t x, int32_t y) {
  FillRect(canvas, Rect{x + 1, y + 2, 12, 13}, 0xB49A2A);
  FillRect(canvas, Rect{x + 2, y + 3, 10, 11}, 0xFFF3A0);
  for (int32_t line = 0; line < 4; ++line) {
    DrawHLine(canvas, x + 3, y + 5 + line * 2, 7, 0xC9B553);
  }
  DrawLineAA(canvas, F(x) + 7, F(y) + 11, F(x) + 14, F(y) + 2, 2.2f, 0x2E63C8);
  // The dark tip is drawn after the blue pen so that it covers the pen's lower end.
  DrawLineAA(canvas, F(x) + 6.5f, F(y) + 12, F(x) + 7.5f, F(y) + 10.5f, 1.2f, 0x303030);
}

void DrawTodayIcon(Canvas* canvas, int32_t x, int32_t y) { DrawStartFlag(canvas, x + 1, y + 1, 14); }

}  // namespace

// A value that matches no case draws nothing.
void DrawProgramIcon(Canvas* canvas, ProgramId program, int32_t x, int32_t y) {
  switch (program) {
    case ProgramId::Today: DrawTodayIcon(canvas, x, y); break;
    case ProgramId::Calendar: DrawCalendarIcon(canvas, x, y); break;
    case ProgramId::Contacts: DrawContactsIcon(canvas, x, y); break;
    case ProgramId::Inbox: DrawInboxIcon(canvas, x, y); break;
    case ProgramId::Tasks: DrawTasksIcon(canvas, x, y); break;
    case ProgramId::Notes: DrawNotesIcon(canvas, x, y); break;
  }
}

void DrawStartFlag(Canvas* canvas, int32_t x, int32_t y, int32_t size) {
  // Four panes with a slight wave: the right column sits a little higher.
  int32_t pane = (size - 1) / 2;
  const uint32_t colors[4] = {0xF25022, 0x7FBA00, 0x00A4EF, 0xFFB900};
  for (int32_t i = 0; i < 4; ++i) {
    int32_t column = i % 2, row = i / 2;
    int32_t lift = column == 1 ? 1 : 0;
    // The + 1 offsets the lift, so the right column starts at y and the left at y + 1, and nothing
    // rises above y.
    Rect box{x + column * (pane + 1), y + row * (pane + 1) - lift + 1, pane, pane};
    FillGradientV(canvas, box, MixRgb(colors[i], 0xFFFFFF, 60), colors[i]);
  }
}

void DrawSpeakerIcon(Canvas* canvas, int32_t x, int32_t y, uint32_t color) {
  FillRect(canvas, Rect{x, y + 4, 3, 5}, color);
  // The cone's columns are 7, 9, 11 and 13 pixels tall. Each starts one pixel higher than the
  // last, so all stay centred on row y + 6, as the box to their left is.
  for (int32_t i = 0; i < 4; ++i) DrawVLine(canvas, x + 3 + i, y + 3 - i, 7 + 2 * i, color);
  DrawLineAA(canvas, F(x) + 9, F(y) + 4, F(x) + 9, F(y) + 9, 1.0f, MixRgb(color, 0x000000, 60));
  DrawLineAA(canvas, F(x) + 11, F(y) + 2, F(x) + 11, F(y) + 11, 1.0f, MixRgb(color, 0x000000, 100));
}

// The panel is 18 pixels wide, but the arrow beside it reaches x + 23, so the whole drawing takes
// 24 pixels.
void DrawKeyboardIcon(Canvas* canvas, int32_t x, int32_t y) {
  FillRoundRect(canvas, Rect{x, y, 18, 12}, 2, 0x4A4A4A);
  FillRect(canvas, Rect{x + 1, y + 1, 16, 10}, 0xF4F4F4);
  for (int32_t row = 0; row < 2; ++row) {
    for (int32_t key = 0; key < 5; ++key) {
      FillRect(canvas, Rect{x + 2 + key * 3, y + 2 + row * 3, 2, 2}, 0x5A5A5A);
    }
  }
  FillRect(canvas, Rect{x + 5, y + 8, 8, 2}, 0x5A5A5A);
  // The small up-arrow beside it opens the list of input methods.
  for (int32_t i = 0; i < 3; ++i) DrawHLine(canvas, x + 21 - i, y + 4 + i, 1 + 2 * i, 0x202020);
}

void DrawCheckBox(Canvas* canvas, int32_t x, int32_t y, bool checked) {
  FillRect(canvas, Rect{x, y, 11, 11}, 0x424142);
  FillRect(canvas, Rect{x + 1, y + 1, 9, 9}, 0xFFFFFF);
  if (!checked) return;
  DrawLineAA(canvas, F(x) + 2.5f, F(y) + 5.5f, F(x) + 4.5f, F(y) + 7.5f, 1.7f, 0x000000);
  DrawLineAA(canvas, F(x) + 4.5f, F(y) + 7.5f, F(x) + 8.5f, F(y) + 2.5f, 1.7f, 0x000000);
}

// Both states end on the same bottom row, y + 13. The opened body starts two pixels lower and is
// two shorter, which makes room for the flap; the flap is drawn before the body, which then covers
// its lower ends.
void DrawEnvelope(Canvas* canvas, int32_t x, int32_t y, bool opened) {
  uint32_t paper = opened ? 0xF4F4F4 : 0xFFF1B8;
  uint32_t edge = opened ? 0x8A8A8A : 0x9A7A20;
  if (opened) {
    // The flap stands open above the body.
    DrawLineAA(canvas, F(x) + 1, F(y) + 7, F(x) + 8, F(y) + 2, 1.0f, edge);
    DrawLineAA(canvas, F(x) + 8, F(y) + 2, F(x) + 14, F(y) + 7, 1.0f, edge);
  }
  FillRect(canvas, Rect{x + 1, y + 4 + (opened ? 2 : 0), 14, opened ? 8 : 10}, edge);
  FillRect(canvas, Rect{x + 2, y + 5 + (opened ? 2 : 0), 12, opened ? 6 : 8}, paper);
  // The fold starts at the top row of the paper in either state and meets at y + 10.
  float top = F(y) + (opened ? 7.0f : 5.0f);
  DrawLineAA(canvas, F(x) + 2, top, F(x) + 8, F(y) + 10, 1.0f, edge);
  DrawLineAA(canvas, F(x) + 8, F(y) + 10, F(x) + 13, top, 1.0f, edge);
}

void DrawOwnerIcon(Canvas* canvas, int32_t x, int32_t y) {
  FillDiscAA(canvas, F(x) + 8, F(y) + 5, 3.2f, 0xD9A070);
  FillRoundRect(canvas, Rect{x + 2, y + 9, 12, 7}, 3, 0x2F6AB8);
}

void DrawDropArrow(Canvas* canvas, int32_t x, int32_t y, uint32_t color) {
  // The rows are 5, 3 and 1 pixels wide, each starting one pixel further right.
  for (int32_t i = 0; i < 3; ++i) DrawHLine(canvas, x + i, y + i, 5 - 2 * i, color);
}
