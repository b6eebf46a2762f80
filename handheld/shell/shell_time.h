#pragma once
// Calendar time for the clock, the Today date and the calendar's days.
#include <cstdint>
#include <string>

struct ClockTime {
  int32_t year = 1970;
  int32_t month = 1;    // 1 to 12
  int32_t day = 1;      // 1 to 31
  int32_t weekday = 4;  // 0 Sunday to 6 Saturday
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
};

// utc: break down as UTC (a fixed test time looks the same on every
// machine); otherwise in the machine's local time zone.
ClockTime BreakDownTime(int64_t epochMs, bool utc);
std::string FormatClock(const ClockTime& time, bool withSeconds);  // "09:41", "09:41:07"
std::string FormatLongDate(const ClockTime& time);   // "Tuesday, March 12, 2002"
std::string FormatShortDate(const ClockTime& time);  // "3/12/02"
const char* WeekdayName(int32_t weekday);            // "Tuesday"
const char* ShortWeekdayName(int32_t weekday);       // "Tue"
// The same wall-clock time on the day `days` later (earlier when negative).
ClockTime AddDays(const ClockTime& time, int32_t days);
