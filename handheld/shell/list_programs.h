#pragma once
// The list programs: Calendar (a day of appointments, one day after another
// with left and right), Contacts (the address book with its letter tabs),
// Inbox (messages, opened to read) and Tasks (check boxes a tap toggles).
//
// Each has the same shape: a state record, a drawing of its content area, its
// command bar, and answers to the pen (in the content area and on the
// command bar) and to keys. Back closes an open entry and reports whether
// there was one.
#include <cstdint>
#include <string>
#include <vector>

#include "handheld/shell/bars.h"
#include "handheld/shell/list_view.h"
#include "handheld/shell/program_data.h"

struct CalendarState {
  int32_t dayOffset = 0;   // days from today
  int32_t selected = 0;    // index among the day's appointments, -1 for none
  int32_t pressed = -1;    // the appointment under the pen, -1 for none
  bool detailOpen = false;
};

struct ContactsState {
  ListView list;
  bool detailOpen = false;
};

struct InboxState {
  ListView list;
  std::vector<bool> unread;  // by message, set up by InboxReset
  bool detailOpen = false;
};

struct TasksState {
  ListView list;
  std::vector<bool> done;    // by task, set up by TasksReset
};

void CalendarReset(CalendarState* state);
void DrawCalendar(const DrawContext& context, const CalendarState& state);
Request CalendarPen(CalendarState* state, const ClockTime& now, PenPhase phase, int32_t x,
                    int32_t y);
Request CalendarKey(CalendarState* state, const ClockTime& now, uint8_t key);
bool CalendarBack(CalendarState* state);
// "10:00 Dentist": the next appointment of the day, for Today.
std::string CalendarSummary(const ClockTime& now);

void ContactsReset(ContactsState* state);
void DrawContacts(const DrawContext& context, const ContactsState& state);
Request ContactsPen(ContactsState* state, PenPhase phase, int32_t x, int32_t y);
Request ContactsKey(ContactsState* state, uint8_t key);
bool ContactsBack(ContactsState* state);

void InboxReset(InboxState* state);
void DrawInbox(const DrawContext& context, const InboxState& state);
Request InboxPen(InboxState* state, PenPhase phase, int32_t x, int32_t y);
Request InboxKey(InboxState* state, uint8_t key);
bool InboxBack(InboxState* state);
std::string InboxSummary(const InboxState& state);

void TasksReset(TasksState* state);
void DrawTasks(const DrawContext& context, const TasksState& state);
Request TasksPen(TasksState* state, PenPhase phase, int32_t x, int32_t y);
Request TasksKey(TasksState* state, uint8_t key);
std::string TasksSummary(const TasksState& state);
