/*
 * Does the scrolling, hit testing and drawing that list programs share, and draws the page for a
 * single entry. A ListLayout gives the geometry and is passed in on each call, while the ListView
 * keeps highlight, scroll offset and pressed row between calls. Pen and key input change the view
 * and answer with a redraw request only when the picture would differ. Drawing then reads the same
 * view and layout, so both must be given the same layout for taps to land on the rows seen. Scroll
 * is in pixels and is clamped after each change made here.
 */
#include "handheld/shell/list_view.h"

#include <algorithm>

#include "handheld/shell/icons.h"

namespace {

int32_t ContentHeight(const ListLayout& layout) { return layout.count * layout.rowHeight; }

bool NeedsScrollBar(const ListLayout& layout) {
  return ContentHeight(layout) > layout.area.height;
}

// Zero when the rows fit, so the clamps that use it pull the scroll back to the top.
int32_t MaxScroll(const ListLayout& layout) {
  return std::max(0, ContentHeight(layout) - layout.area.height);
}

Rect ScrollTrack(const ListLayout& layout) {
  return Rect{layout.area.x + layout.area.width - SCROLL_BAR_WIDTH, layout.area.y,
              SCROLL_BAR_WIDTH, layout.area.height};
}

// The thumb between the two arrow buttons, sized to the part in view.
Rect ScrollThumb(const ListView& view, const ListLayout& layout) {
  Rect track = ScrollTrack(layout);
  int32_t room = track.height - 2 * SCROLL_BAR_WIDTH;
  // Callers check NeedsScrollBar first, so the content height is not zero here. With an area 200
  // high and 20 rows of 18, room is 178 and the thumb 178 * 200 / 360 = 98 high; the lower limit
  // of 10 keeps it visible in long lists.
  int32_t height = std::min(room, std::max(10, room * layout.area.height / ContentHeight(layout)));
  int32_t top = track.y + SCROLL_BAR_WIDTH;
  int32_t maxScroll = MaxScroll(layout);
  // Scroll is mapped onto the free part of the track: in that example, scroll 80 of 160 moves the
  // thumb (178 - 98) * 80 / 160 = 40 pixels down.
  if (maxScroll > 0) top += (room - height) * view.scroll / maxScroll;
  return Rect{track.x, top, SCROLL_BAR_WIDTH, height};
}

}  // namespace

int32_t ListRowWidth(const ListLayout& layout) {
  return layout.area.width - (NeedsScrollBar(layout) ? SCROLL_BAR_WIDTH : 0);
}

// The result is in screen coordinates and may lie partly or wholly outside the area; DrawList
// clips it.
Rect ListRowRect(const ListView& view, const ListLayout& layout, int32_t row) {
  return Rect{layout.area.x, layout.area.y + row * layout.rowHeight - view.scroll,
              ListRowWidth(layout), layout.rowHeight};
}

// Scrolls by the least that shows the whole row. In an area 100 high with rows of 18, row 7 ends
// at 144, so scroll 0 becomes 44; a row already in full view changes nothing.
void ListShowRow(ListView* view, const ListLayout& layout, int32_t row) {
  int32_t top = row * layout.rowHeight;
  if (top < view->scroll) view->scroll = top;
  if (top + layout.rowHeight > view->scroll + layout.area.height) {
    view->scroll = top + layout.rowHeight - layout.area.height;
  }
  view->scroll = std::clamp(view->scroll, 0, MaxScroll(layout));
}

bool ListMove(ListView* view, const ListLayout& layout, int32_t delta) {
  if (layout.count <= 0) return false;
  // With nothing highlighted, moving down starts at the first row and moving up at the last.
  int32_t target = view->highlight < 0 ? (delta > 0 ? 0 : layout.count - 1)
                                        : std::clamp(view->highlight + delta, 0, layout.count - 1);
  if (target == view->highlight) return false;
  view->highlight = target;
  ListShowRow(view, layout, target);
  return true;
}

int32_t ListRowAt(const ListView& view, const ListLayout& layout, int32_t x, int32_t y) {
  Rect rows{layout.area.x, layout.area.y, ListRowWidth(layout), layout.area.height};
  if (!RectContains(rows, x, y)) return -1;
  // At scroll 44 with rows of 18, a point 10 pixels below the area's top gives 54 / 18 = row 3.
  // The check below turns the blank space under a short list into -1.
  int32_t row = (y - layout.area.y + view.scroll) / layout.rowHeight;
  return row < layout.count ? row : -1;
}

// A tap takes two calls: Down stores the row in pressed, and Up activates it only if the pen is
// still on that row. Up returns no request even then, so the caller has to look at activated.
Request ListPen(ListView* view, const ListLayout& layout, PenPhase phase, int32_t x, int32_t y,
                int32_t* activated) {
  *activated = -1;
  int32_t row = ListRowAt(*view, layout, x, y);
  if (phase == PenPhase::Move) return NoRequest();
  if (phase == PenPhase::Up) {
    if (view->pressed >= 0 && view->pressed == row) *activated = row;
    view->pressed = -1;
    return NoRequest();
  }
  view->pressed = row;
  if (row >= 0) {
    // A tap on the highlighted row changes nothing on screen, but pressed is already set, so the
    // Up still activates it.
    if (row == view->highlight) return NoRequest();
    view->highlight = row;
    // A row cut off at an edge is moved fully into view and stays under the pen, so lifting the
    // pen in place still matches pressed.
    ListShowRow(view, layout, row);
    return Redraw();
  }
  if (!NeedsScrollBar(layout) || !RectContains(layout.area, x, y)) return NoRequest();
  // On the scroll bar: the arrows step one row, the track beside the thumb a page.
  int32_t fromTop = y - layout.area.y;
  Rect thumb = ScrollThumb(*view, layout);
  if (RectContains(thumb, x, y)) return NoRequest();
  int32_t step = layout.rowHeight;
  bool upward = fromTop < SCROLL_BAR_WIDTH || y < thumb.y;
  if (fromTop >= SCROLL_BAR_WIDTH && fromTop < layout.area.height - SCROLL_BAR_WIDTH) {
    // A page is one row less than the area, so a row from the old view stays in sight.
    step = layout.area.height - layout.rowHeight;
  }
  int32_t before = view->scroll;
  view->scroll = std::clamp(view->scroll + (upward ? -step : step), 0, MaxScroll(layout));
  // At either end the clamp leaves the scroll as it was, and no redraw is asked for.
  return view->scroll != before ? Redraw() : NoRequest();
}

Request ListKey(ListView* view, const ListLayout& layout, uint8_t key) {
  if (key != VK_UP && key != VK_DOWN) return NoRequest();
  return ListMove(view, layout, key == VK_DOWN ? 1 : -1) ? Redraw() : NoRequest();
}

void DrawScrollBar(Canvas* canvas, const ListView& view, const ListLayout& layout) {
  if (!NeedsScrollBar(layout)) return;
  Rect track = ScrollTrack(layout);
  FillRect(canvas, track, 0xEEEDE9);
  DrawVLine(canvas, track.x, track.y, track.height, 0xC8C6C0);
  // Arrow buttons at both ends, the thumb between them.
  Rect up{track.x, track.y, SCROLL_BAR_WIDTH, SCROLL_BAR_WIDTH};
  Rect down{track.x, track.y + track.height - SCROLL_BAR_WIDTH, SCROLL_BAR_WIDTH,
            SCROLL_BAR_WIDTH};
  DrawBevel(canvas, up, false);
  DrawBevel(canvas, down, false);
  for (int32_t i = 0; i < 3; ++i) {
    DrawHLine(canvas, up.x + 5 - i, up.y + 4 + i, 1 + 2 * i, 0x000000);
    DrawHLine(canvas, down.x + 5 - i, down.y + 6 - i, 1 + 2 * i, 0x000000);
  }
  DrawBevel(canvas, ScrollThumb(view, layout), false);
}

// Either text may be null and is then left out with its arrow. The right one is measured first so
// that text and arrow end near the right edge.
void DrawHeaderStrip(const DrawContext& context, const Rect& rect, const char* left,
                     const char* right) {
  FillGradientV(context.canvas, rect, 0xFFFFFF, 0xE4E8F0);
  DrawHLine(context.canvas, rect.x, rect.y + rect.height - 1, rect.width, 0x9AA6BC);
  int32_t baseline = rect.y + rect.height / 2 + 4;
  if (left) {
    int32_t width = DrawLabel(context, rect.x + 6, baseline, left, COLOR_ACCENT, FontStyle::Bold);
    DrawDropArrow(context.canvas, rect.x + 10 + width, baseline - 4, COLOR_ACCENT);
  }
  if (right) {
    int32_t width = TextWidth(context.fonts, FontStyle::Regular, TEXT_SIZE, right);
    int32_t x = rect.x + rect.width - width - 16;
    DrawLabel(context, x, baseline, right, COLOR_TEXT);
    DrawDropArrow(context.canvas, x + width + 4, baseline - 4, COLOR_TEXT);
  }
}

void DrawDetailPage(const DrawContext& context, const DetailPage& page, ProgramId icon) {
  Canvas* canvas = context.canvas;
  FillRect(canvas, CONTENT_RECT, COLOR_WINDOW);
  Rect head{0, CONTENT_RECT.y, SCREEN_W, page.subheading.empty() ? 30 : 40};
  FillGradientV(canvas, head, 0xEEF3FB, 0xD3DEF0);
  DrawHLine(canvas, 0, head.y + head.height - 1, SCREEN_W, 0x9AA6BC);
  DrawProgramIcon(canvas, icon, 6, head.y + 7);
  std::string heading = ElideText(context.fonts, FontStyle::Bold, 12, page.heading, 200);
  DrawLabel(context, 28, head.y + 19, heading, COLOR_TEXT, FontStyle::Bold, 12);
  if (!page.subheading.empty()) DrawLabel(context, 28, head.y + 33, page.subheading, COLOR_GRAY_TEXT);
  int32_t y = head.y + head.height + 16;
  // The widest label sets where the values start, so they line up in one column.
  int32_t labelWidth = 0;
  for (const auto& field : page.fields) {
    labelWidth = std::max(labelWidth, TextWidth(context.fonts, FontStyle::Regular, TEXT_SIZE,
                                                field.first));
  }
  for (const auto& field : page.fields) {
    DrawLabel(context, 8, y, field.first, COLOR_GRAY_TEXT);
    std::string value = ElideText(context.fonts, FontStyle::Regular, TEXT_SIZE, field.second,
                                  SCREEN_W - labelWidth - 24);
    DrawLabel(context, 16 + labelWidth, y, value, COLOR_TEXT);
    y += 17;
  }
  if (page.body.empty()) return;
  y += 2;
  DrawHLine(canvas, 8, y - 10, SCREEN_W - 16, COLOR_SEPARATOR);
  y += 6;
  for (const std::string& line :
       WrapText(context.fonts, FontStyle::Regular, TEXT_SIZE, page.body, SCREEN_W - 16)) {
    // The page does not scroll: body lines whose baseline would fall below the content area are
    // dropped.
    if (y > CONTENT_RECT.y + CONTENT_RECT.height - 4) break;
    DrawLabel(context, 8, y, line, COLOR_TEXT);
    y += 15;
  }
}
