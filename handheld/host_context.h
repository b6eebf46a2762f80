#pragma once
// What the host's stand-ins for the handheld platform share: the shell and
// its lock, the two logs, the host's start time. One instance per process,
// set up by main before the first invocation and kept to the end.
//
// Threads: the shell is touched only with shellMutex held (display thread,
// and the agent's worker through mouse_event and keybd_event); the logs lock
// themselves; the rest is written before any other thread starts.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "handheld/event_log.h"
#include "handheld/shell/shell.h"

struct HostContext {
  std::mutex shellMutex;
  Shell* shell = nullptr;
  LogFile debugLog;
  LogFile eventLog;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

HostContext& Host();

// Milliseconds since the host started; the time stamp of log lines.
int64_t HostUptimeMs();
// Wall-clock time as "2024-05-01T09:30:00.123Z".
std::string HostWallClock();
// One "[host] ..." line in the debug log.
void HostNote(const std::string& text);
