#pragma once
// The list control of the shell's programs: rows of one height in a
// rectangle, a highlighted row that the arrow keys move and that is kept in
// view, a scroll bar when the rows do not fit, and the page that shows one
// entry in full. Each program draws its own rows.
#include <cstdint>
#include <string>
#include <vector>

#include "handheld/shell/shell_ui.h"

struct ListLayout {
  Rect area;              // where the rows are drawn, scroll bar included
  int32_t rowHeight = 18;
  int32_t count = 0;
};

struct ListView {
  int32_t highlight = 0;  // -1: nothing highlighted
  int32_t scroll = 0;     // pixels of rows above the area
  int32_t pressed = -1;   // the row the pen went down on
};

constexpr int32_t SCROLL_BAR_WIDTH = 11;

// The width rows may use: less the scroll bar when there is one.
int32_t ListRowWidth(const ListLayout& layout);
Rect ListRowRect(const ListView& view, const ListLayout& layout, int32_t row);
// Moves the highlight by delta rows within the list and scrolls it into view;
// false when it could not move.
bool ListMove(ListView* view, const ListLayout& layout, int32_t delta);
void ListShowRow(ListView* view, const ListLayout& layout, int32_t row);
// The row under a point, or -1 (outside the rows, or on the scroll bar).
int32_t ListRowAt(const ListView& view, const ListLayout& layout, int32_t x, int32_t y);
// The pen on a list: going down highlights the row under it (or scrolls, on
// the scroll bar); coming up on the same row sets *activated to it (else -1).
Request ListPen(ListView* view, const ListLayout& layout, PenPhase phase, int32_t x, int32_t y,
                int32_t* activated);
// Up and down move the highlight; anything else is left to the program.
Request ListKey(ListView* view, const ListLayout& layout, uint8_t key);
// Fills the background, calls drawRow for every row in view (clipped to the
// area) and draws the scroll bar.
template <typename DrawRow>
void DrawList(const DrawContext& context, const ListView& view, const ListLayout& layout,
              DrawRow drawRow);
void DrawScrollBar(Canvas* canvas, const ListView& view, const ListLayout& layout);

// One entry shown in full: a heading, labelled fields and free text.
struct DetailPage {
  std::string heading;
  std::string subheading;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
};

void DrawDetailPage(const DrawContext& context, const DetailPage& page, ProgramId icon);

// A header strip under the navigation bar, as the programs have for their
// view and sort choices.
void DrawHeaderStrip(const DrawContext& context, const Rect& rect, const char* left,
                     const char* right);

template <typename DrawRow>
void DrawList(const DrawContext& context, const ListView& view, const ListLayout& layout,
              DrawRow drawRow) {
  FillRect(context.canvas, layout.area, COLOR_WINDOW);
  Rect saved = CanvasPushClip(context.canvas, layout.area);
  int32_t first = view.scroll / layout.rowHeight;
  for (int32_t row = first; row < layout.count; ++row) {
    Rect rect = ListRowRect(view, layout, row);
    if (rect.y >= layout.area.y + layout.area.height) break;
    drawRow(row, rect, row == view.highlight);
  }
  CanvasPopClip(context.canvas, saved);
  DrawScrollBar(context.canvas, view, layout);
}
