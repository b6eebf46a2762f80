/*
 * Holds the one shared host context, created at first use, and builds on it the time stamps and
 * notes the other host code uses.
 */
#include "handheld/host_context.h"

#include <cstdio>
#include <ctime>

HostContext& Host() {
  // Never destroyed: the agent's threads may still log while the process ends.
  static HostContext* context = new HostContext();
  return *context;
}

int64_t HostUptimeMs() {
  // The steady clock keeps the uptime from jumping when the system time is set.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               Host().started)
      .count();
}

std::string HostWallClock() {
  const auto now = std::chrono::system_clock::now();
  const int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Seconds and milliseconds come from the same reading, so they agree: 1500 ms gives second 1 and
  // ".500".
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[96];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(ms % 1000));
  return text;
}

void HostNote(const std::string& text) { LogFileLine(&Host().debugLog, "[host] " + text); }
