/*
 * Appends text to a file or stderr under each log's own mutex, and drops it while the log is off.
 */
#include "handheld/event_log.h"

#include <cerrno>
#include <cstring>

bool LogFileOpen(LogFile* log, const std::string& path, std::string* error) {
  if (path.empty()) return true;
  FILE* file = std::fopen(path.c_str(), "a");
  if (file == nullptr) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::lock_guard<std::mutex> lock(log->mutex);
  log->file = file;
  log->owned = true;
  return true;
}

void LogFileUseStderr(LogFile* log) {
  std::lock_guard<std::mutex> lock(log->mutex);
  log->file = stderr;
  log->owned = false;
}

void LogFileClose(LogFile* log) {
  std::lock_guard<std::mutex> lock(log->mutex);
  // stderr belongs to the process, so only a file opened by LogFileOpen is closed.
  if (log->file != nullptr && log->owned) std::fclose(log->file);
  log->file = nullptr;
  log->owned = false;
}

void LogFileWrite(LogFile* log, const std::string& text) {
  std::lock_guard<std::mutex> lock(log->mutex);
  if (log->file == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), log->file);
  std::fflush(log->file);
}

// Joined into one write, so another thread's text can't land between the line and its line feed.
void LogFileLine(LogFile* log, const std::string& line) { LogFileWrite(log, line + "\n"); }
