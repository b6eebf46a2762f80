/*
 * Turns milliseconds since the epoch into calendar fields, formats those fields as text, and moves
 * a date by whole days. BreakDownTime leaves the calendar to the C library, in UTC or local time.
 * AddDays works on the fields alone, through a day count and back, so no time zone enters into it.
 */
#include "handheld/shell/shell_time.h"

#include <cstdio>
#include <ctime>

namespace {

const char* const WEEKDAYS[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const SHORT_WEEKDAYS[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MONTHS[12] = {"January", "February", "March",     "April",   "May",
                                "June",    "July",     "August",    "September", "October",
                                "November", "December"};

}  // namespace

// For -1 ms the division gives 0 and the negative remainder takes off one, so the second is -1:
// 23:59:59 on 1969-12-31 in UTC. If the library cannot convert the time, a default ClockTime comes
// back.
ClockTime BreakDownTime(int64_t epochMs, bool utc) {
  // Floor division, so that times before 1970 still break down sensibly.
  int64_t seconds = epochMs / 1000 - (epochMs % 1000 < 0 ? 1 : 0);
  std::time_t when = static_cast<std::time_t>(seconds);
  std::tm parts{};
  bool ok = utc ? gmtime_r(&when, &parts) != nullptr : localtime_r(&when, &parts) != nullptr;
  ClockTime time;
  if (!ok) return time;
  time.year = parts.tm_year + 1900;
  time.month = parts.tm_mon + 1;
  time.day = parts.tm_mday;
  time.weekday = parts.tm_wday;
  time.hour = parts.tm_hour;
  time.minute = parts.tm_min;
  time.second = parts.tm_sec;
  return time;
}

std::string FormatClock(const ClockTime& time, bool withSeconds) {
  char text[16];
  if (withSeconds) {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d", time.hour, time.minute);
  }
  return text;
}

std::string FormatLongDate(const ClockTime& time) {
  char text[64];
  std::snprintf(text, sizeof text, "%s, %s %d, %d", WeekdayName(time.weekday),
                MONTHS[(time.month - 1) % 12], time.day, time.year);
  return text;
}

std::string FormatShortDate(const ClockTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%d/%d/%02d", time.month, time.day, time.year % 100);
  return text;
}

// The double remainder brings negative days into range too: -1 gives 6, Saturday.
const char* WeekdayName(int32_t weekday) { return WEEKDAYS[((weekday % 7) + 7) % 7]; }

const char* ShortWeekdayName(int32_t weekday) { return SHORT_WEEKDAYS[((weekday % 7) + 7) % 7]; }

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back again.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Years run from March here, so the leap day comes last and January and February belong to the
  // year before. 2002-03-12 is day 11 of year 2 in era 5: 730485 + 741 - 719468 = 11758.
  year -= month <= 2 ? 1 : 0;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yearOfEra = year - era * 400;
  int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, ClockTime* time) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t dayOfEra = days - era * 146097;
  // Leap days come out first; otherwise the era's last day, 146096, would give year 400 instead of
  // 399.
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t shifted = (5 * dayOfYear + 2) / 153;
  time->day = static_cast<int32_t>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  time->month = static_cast<int32_t>(shifted < 10 ? shifted + 3 : shifted - 9);
  time->year = static_cast<int32_t>(yearOfEra + era * 400 + (time->month <= 2 ? 1 : 0));
}

}  // namespace

// The time of day is kept. 2002-03-12 plus 20 days is day 11778, which comes back as 2002-04-01
// with weekday 1, Monday.
ClockTime AddDays(const ClockTime& time, int32_t days) {
  int64_t serial = DaysFromCivil(time.year, time.month, time.day) + days;
  ClockTime result = time;
  CivilFromDays(serial, &result);
  // 1970-01-01 was a Thursday.
  result.weekday = static_cast<int32_t>(((serial % 7) + 7 + 4) % 7);
  return result;
}
