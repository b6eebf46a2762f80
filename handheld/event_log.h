#pragma once
// The host's two text logs: the debug log (the agent's OutputDebugStringW
// text and the host's own "[host] " notes) and the event log (one line per
// injected pen or key event). Each write is flushed at once, so that a test
// reading the file sees every line that was written before it looked.
//
// Threads: any; each log has its own lock.
#include <cstdio>
#include <mutex>
#include <string>

struct LogFile {
  std::mutex mutex;
  FILE* file = nullptr;  // nullptr: the log is off
  bool owned = false;    // false for stderr
};

// Opens path for appending ("" leaves the log off); false and *error when it can't.
bool LogFileOpen(LogFile* log, const std::string& path, std::string* error);
void LogFileUseStderr(LogFile* log);
void LogFileClose(LogFile* log);

// Writes the text as it is.
void LogFileWrite(LogFile* log, const std::string& text);
// Writes the text and a line feed.
void LogFileLine(LogFile* log, const std::string& line);
