// Calendar: one day at a time, hours down the side and the appointments as
// blocks, with the week's days along the top to jump between them.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "handheld/shell/list_programs.h"

namespace {

constexpr Rect HEADER_RECT{0, NAV_BAR_HEIGHT, SCREEN_W, 22};
// Seven cells of 15 pixels reach from 128 to 233. DrawWeekStrip and CalendarPen both count cells
// from here.
constexpr int32_t WEEK_LEFT = 128;
constexpr int32_t WEEK_CELL = 15;
constexpr int32_t GRID_TOP = NAV_BAR_HEIGHT + 24;
// The grid runs from 8:00 to 20:00, and at 20 pixels an hour one pixel stands for three minutes.
constexpr int32_t FIRST_HOUR = 8;
constexpr int32_t HOURS = 12;
constexpr int32_t HOUR_HEIGHT = 20;
constexpr int32_t BLOCK_LEFT = 36;
// Indexed by weekday number, so weekday 0 is Sunday.
constexpr const char* WEEK_LETTERS = "SMTWTFS";

// Collects the weekday's appointments in table order, as pointers into the table. The selected and
// pressed fields of CalendarState are indexes into this list, so they hold only for the weekday it
// was built for. Appointments carry a weekday and no date, so they recur every week.
std::vector<const Appointment*> DayAppointments(int32_t weekday) {
  std::vector<const Appointment*> day;
  for (int32_t i = 0; i < APPOINTMENT_COUNT; ++i) {
    if (APPOINTMENTS[i].weekday == weekday) day.push_back(&APPOINTMENTS[i]);
  }
  return day;
}

int32_t MinuteY(int32_t minute) {
  // 9:30 is minute 570: (570 - 480) * 20 / 60 puts it 30 pixels below the grid's top. Multiplying
  // before dividing keeps the part of an hour. Times before 8:00 come out above the grid.
  return GRID_TOP + (minute - FIRST_HOUR * 60) * HOUR_HEIGHT / 60;
}

Rect BlockRect(const Appointment& appointment) {
  // Short appointments still get room for a line of text.
  int32_t top = MinuteY(appointment.startMinute) + 1;
  // The top is one pixel down so that the hour line stays visible. An hour gives 20 - 1 = 19
  // pixels; half an hour would give 9 and is raised to 15, so its block reaches past its end time.
  int32_t height = std::max(15, MinuteY(appointment.endMinute) - top);
  return Rect{BLOCK_LEFT, top, SCREEN_W - BLOCK_LEFT - 4, height};
}

std::string TimeRange(const Appointment& appointment) {
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d - %d:%02d", appointment.startMinute / 60,
                appointment.startMinute % 60, appointment.endMinute / 60,
                appointment.endMinute % 60);
  return text;
}

void DrawWeekStrip(const DrawContext& context, const ClockTime& day, int32_t dayOffset) {
  std::string date = std::string(ShortWeekdayName(day.weekday)) + " " + FormatShortDate(day);
  DrawLabel(context, 6, HEADER_RECT.y + 15, date, COLOR_ACCENT, FontStyle::Bold);
  for (int32_t cell = 0; cell < 7; ++cell) {
    Rect box{WEEK_LEFT + cell * WEEK_CELL, HEADER_RECT.y + 3, WEEK_CELL - 1, 16};
    bool selected = cell == day.weekday;
    // The shown weekday less the offset is today's cell: on a Wednesday (3) two days ahead, cell 1
    // is today. When today lies in another week the result falls outside 0 to 6 and no cell is
    // marked.
    bool today = cell - day.weekday == -dayOffset;
    if (selected) FillRect(context.canvas, box, COLOR_HIGHLIGHT);
    char letter[2] = {WEEK_LETTERS[cell], 0};
    FontStyle style = selected ? FontStyle::Bold : FontStyle::Regular;
    int32_t width = TextWidth(context.fonts, style, 10, letter);
    DrawLabel(context, box.x + (box.width - width) / 2, box.y + 12, letter,
              selected ? COLOR_HIGHLIGHT_TEXT : COLOR_TEXT, style, 10);
    if (today && !selected) DrawFrame(context.canvas, box, 0xC83C3C);
  }
}

void DrawHourGrid(const DrawContext& context) {
  Canvas* canvas = context.canvas;
  FillRect(canvas, Rect{0, GRID_TOP - 2, BLOCK_LEFT - 4, HOURS * HOUR_HEIGHT + 4}, 0xF1F3F7);
  for (int32_t hour = 0; hour < HOURS; ++hour) {
    int32_t y = GRID_TOP + hour * HOUR_HEIGHT;
    DrawHLine(canvas, 0, y, SCREEN_W, 0xC9D1DE);
    DrawDottedHLine(canvas, BLOCK_LEFT - 4, y + HOUR_HEIGHT / 2, SCREEN_W - BLOCK_LEFT + 4,
                    0xDCE1EA);
    char label[8];
    std::snprintf(label, sizeof label, "%d:00", FIRST_HOUR + hour);
    int32_t width = TextWidth(context.fonts, FontStyle::Regular, 9, label);
    DrawLabel(context, BLOCK_LEFT - 7 - width, y + 11, label, COLOR_GRAY_TEXT,
              FontStyle::Regular, 9);
  }
  DrawVLine(canvas, BLOCK_LEFT - 4, GRID_TOP - 2, HOURS * HOUR_HEIGHT + 4, 0xB0B8C6);
}

void DrawBlock(const DrawContext& context, const Appointment& appointment, bool selected) {
  Rect block = BlockRect(appointment);
  Canvas* canvas = context.canvas;
  FillRect(canvas, block, selected ? 0x1B4C9E : 0x5A82C8);
  Rect inner = RectInset(block, 1);
  if (selected) {
    FillGradientV(canvas, inner, 0x3F74CC, 0x1B4C9E);
  } else {
    FillGradientV(canvas, inner, 0xEEF4FD, 0xD2E1F7);
  }
  FillRect(canvas, Rect{inner.x, inner.y, 3, inner.height}, selected ? 0xFFFFFF : 0x2E63C8);
  // Keeps a long title or place from running out of the block.
  Rect saved = CanvasPushClip(canvas, inner);
  uint32_t ink = selected ? COLOR_HIGHLIGHT_TEXT : COLOR_TEXT;
  int32_t width = DrawLabel(context, inner.x + 6, inner.y + 10, appointment.title, ink,
                            FontStyle::Bold, 10);
  // The place goes on a second line where there is room, else beside the title.
  std::string place = appointment.location;
  // An appointment of 90 minutes has an inner height of 27 and gets the second line; one of an
  // hour has 17 and does not.
  if (inner.height >= 24) {
    DrawLabel(context, inner.x + 6, inner.y + 23, place, selected ? 0xDDE7F7 : 0x4A5568,
              FontStyle::Regular, 10);
  } else if (!place.empty()) {
    DrawLabel(context, inner.x + 10 + width, inner.y + 10, "(" + place + ")",
              selected ? 0xDDE7F7 : 0x4A5568, FontStyle::Regular, 10);
  }
  CanvasPopClip(canvas, saved);
}

void DrawNowLine(const DrawContext& context) {
  int32_t minute = context.now.hour * 60 + context.now.minute;
  // The end is exclusive: at 20:00 sharp the line is no longer drawn.
  if (minute < FIRST_HOUR * 60 || minute >= (FIRST_HOUR + HOURS) * 60) return;
  int32_t y = MinuteY(minute);
  DrawHLine(context.canvas, BLOCK_LEFT - 4, y, SCREEN_W - BLOCK_LEFT + 4, 0xD83020);
  FillDiscAA(context.canvas, static_cast<float>(BLOCK_LEFT - 4), static_cast<float>(y), 2.5f,
             0xD83020);
}

// Takes the day as well as the appointment, because the date shown comes from the day being viewed
// and not from the table.
DetailPage AppointmentPage(const Appointment& appointment, const ClockTime& day) {
  DetailPage page;
  page.heading = appointment.title;
  page.subheading = std::string(ShortWeekdayName(day.weekday)) + " " + FormatShortDate(day) +
                    ", " + TimeRange(appointment);
  page.fields = {{"Location:", appointment.location},
                 {"Occurs:", std::string("Every ") + WeekdayName(day.weekday)},
                 {"Reminder:", "15 minutes"}};
  page.body = appointment.note;
  return page;
}

// Moves to another day and selects its first appointment, or -1 if it has none. The pressed index
// is dropped because it pointed into the old day's list; otherwise lifting the pen could open an
// unrelated appointment. It leaves detailOpen alone, so callers use it only while the page is
// closed.
void ShowDay(CalendarState* state, int32_t dayOffset, const ClockTime& now) {
  state->dayOffset = dayOffset;
  state->selected = DayAppointments(AddDays(now, dayOffset).weekday).empty() ? -1 : 0;
  state->pressed = -1;
}

}  // namespace

void CalendarReset(CalendarState* state) { *state = CalendarState{}; }

void DrawCalendar(const DrawContext& context, const CalendarState& state) {
  ClockTime day = AddDays(context.now, state.dayOffset);
  std::vector<const Appointment*> appointments = DayAppointments(day.weekday);
  // The offset counts from the current day, so passing midnight changes the list under a stored
  // selection. An index that no longer fits falls back to the day view instead of reading past the
  // list.
  if (state.detailOpen && state.selected >= 0 &&
      state.selected < static_cast<int32_t>(appointments.size())) {
    DrawDetailPage(context, AppointmentPage(*appointments[state.selected], day),
                   ProgramId::Calendar);
    return;
  }
  FillRect(context.canvas, CONTENT_RECT, COLOR_WINDOW);
  DrawHeaderStrip(context, HEADER_RECT, nullptr, nullptr);
  DrawWeekStrip(context, day, state.dayOffset);
  DrawHourGrid(context);
  // Where blocks overlap, the later one ends up on top.
  for (size_t i = 0; i < appointments.size(); ++i) {
    DrawBlock(context, *appointments[i], static_cast<int32_t>(i) == state.selected);
  }
  // Drawn last so that the line crosses the blocks.
  if (state.dayOffset == 0) DrawNowLine(context);
}

Request CalendarPen(CalendarState* state, const ClockTime& now, PenPhase phase, int32_t x,
                    int32_t y) {
  // An open page ignores the pen; it is closed by CalendarKey or CalendarBack.
  if (state->detailOpen || phase == PenPhase::Move) return NoRequest();
  ClockTime day = AddDays(now, state->dayOffset);
  std::vector<const Appointment*> appointments = DayAppointments(day.weekday);
  int32_t hit = -1;
  for (size_t i = 0; i < appointments.size(); ++i) {
    // The search goes on after a match, so the last hit wins, which is the block drawn on top.
    if (RectContains(BlockRect(*appointments[i]), x, y)) hit = static_cast<int32_t>(i);
  }
  if (phase == PenPhase::Up) {
    // Opening takes a pen-down and a pen-up on the same block; sliding off before lifting cancels
    // it.
    bool open = hit >= 0 && hit == state->pressed;
    state->pressed = -1;
    if (!open) return NoRequest();
    state->detailOpen = true;
    return Redraw();
  }
  state->pressed = hit;
  if (RectContains(HEADER_RECT, x, y) && x >= WEEK_LEFT && x < WEEK_LEFT + 7 * WEEK_CELL) {
    int32_t cell = (x - WEEK_LEFT) / WEEK_CELL;
    if (cell == day.weekday) return NoRequest();
    // Jumps stay within the Sunday-to-Saturday week being shown. From Wednesday (3) at offset 0, a
    // tap on cell 5 gives offset 2 and one on cell 1 gives -2.
    ShowDay(state, state->dayOffset + cell - day.weekday, now);
    return Redraw();
  }
  // Nothing to redraw when the block is already selected, but the press was recorded above, so
  // lifting the pen still opens it.
  if (hit < 0 || hit == state->selected) return NoRequest();
  state->selected = hit;
  return Redraw();
}

Request CalendarKey(CalendarState* state, const ClockTime& now, uint8_t key) {
  if (state->detailOpen) {
    // While the page is open, the left key closes it instead of changing the day, and keys other
    // than these three do nothing.
    if (key != VK_LEFT && key != VK_ACTION && key != VK_RETURN) return NoRequest();
    state->detailOpen = false;
    return Redraw();
  }
  int32_t count = static_cast<int32_t>(
      DayAppointments(AddDays(now, state->dayOffset).weekday).size());
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
      ShowDay(state, state->dayOffset + (key == VK_RIGHT ? 1 : -1), now);
      return Redraw();
    case VK_UP:
    case VK_DOWN: {
      int32_t next = state->selected + (key == VK_DOWN ? 1 : -1);
      // The selection stops at both ends. On an empty day it is -1 with a count of 0, so down
      // gives 0 and up gives -2, and both are turned away here.
      if (next < 0 || next >= count) return NoRequest();
      state->selected = next;
      return Redraw();
    }
    case VK_ACTION:
    case VK_RETURN:
      // An empty day has nothing to open.
      if (state->selected < 0 || state->selected >= count) return NoRequest();
      state->detailOpen = true;
      return Redraw();
    default:
      return NoRequest();
  }
}

// Closes the page if it is open; the result tells whether there was one to close.
bool CalendarBack(CalendarState* state) {
  bool wasOpen = state->detailOpen;
  state->detailOpen = false;
  return wasOpen;
}

std::string CalendarSummary(const ClockTime& now) {
  int32_t minute = now.hour * 60 + now.minute;
  // Takes the first appointment in table order that has not ended, so it names the nearest one
  // only if the table lists each weekday by time. One in progress still counts; one that ends this
  // very minute does not.
  for (const Appointment* appointment : DayAppointments(now.weekday)) {
    if (appointment->endMinute <= minute) continue;
    char text[96];
    // Text longer than 95 characters is cut to fit the buffer.
    std::snprintf(text, sizeof text, "%d:%02d %s, %s", appointment->startMinute / 60,
                  appointment->startMinute % 60, appointment->title, appointment->location);
    return text;
  }
  return "No upcoming appointments";
}
