/*
 * Writes the bytes to a newly created temporary file beside the target, flushes and closes it,
 * then renames it over the target. The target is not touched before that rename, and a failure
 * after creation deletes the temporary file. The handle has to be closed before the delete or the
 * rename, as it is opened without sharing.
 */
#include <windows.h>

#include "viewer/core/whole_file.h"

namespace {

// How many taken temporary names are skipped before giving up.
constexpr uint32_t NAME_ATTEMPTS = 100;

void setMessage(std::string* message, const std::string& text) {
  if (message != nullptr) *message = text;
}

std::string reason(DWORD error) {
  char text[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, text, sizeof text, nullptr);
  std::string line(text, length);
  // System messages end in a full stop and a line end, which would break up the one-line message.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == '.')) {
    line.pop_back();
  }
  // FormatMessageA returns length 0 when it finds no text for the code; the number is given
  // instead.
  return line.empty() ? "error " + std::to_string(error) : line;
}

// Writes all of it, flushes and closes; on failure the message names `path`.
bool finish(HANDLE file, const char* path, const uint8_t* bytes, uint32_t size,
            std::string* message) {
  DWORD error = 0;
  uint64_t written = 0;
  while (written < size && error == 0) {
    DWORD got = 0;
    if (!WriteFile(file, bytes + written, static_cast<DWORD>(size - written), &got, nullptr)) {
      error = GetLastError();
    } else if (got == 0) {
      // A successful write of nothing would otherwise repeat for ever.
      error = ERROR_DISK_FULL;
    }
    written += got;
  }
  if (error == 0 && !FlushFileBuffers(file)) error = GetLastError();
  // Closes even after a failed write, but keeps the earlier error, which is the cause.
  if (!CloseHandle(file) && error == 0) error = GetLastError();
  if (error == 0) return true;
  setMessage(message, std::string("cannot write ") + path + ": " + reason(error) + " (" +
                          WholeFileWrittenNote(written, size) + ")");
  return false;
}

}  // namespace

int32_t WriteWholeFile(const char* path, const uint8_t* bytes, uint32_t size,
                       std::string* message) {
  std::string temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  for (uint32_t attempt = 0; file == INVALID_HANDLE_VALUE && attempt < NAME_ATTEMPTS; ++attempt) {
    temporary = WholeFileTemporaryName(path, GetCurrentProcessId(), attempt);
    // CREATE_NEW fails when the name exists, so another writer's temporary file is not
    // overwritten; the next attempt tries a new name.
    file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    setMessage(message, std::string("cannot create ") + path + ": " + reason(error));
    return WHOLE_FILE_E_CREATE;
  }
  if (!finish(file, path, bytes, size, message)) {
    DeleteFileA(temporary.c_str());
    return WHOLE_FILE_E_WRITE;
  }
  // Replaces the old file in one step, and only now that the new one is whole.
  if (!MoveFileExA(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Read before DeleteFileA, which can replace the thread's last error.
    error = GetLastError();
    DeleteFileA(temporary.c_str());
    setMessage(message, std::string("cannot write ") + path + ": " + reason(error));
    return WHOLE_FILE_E_WRITE;
  }
  return WHOLE_FILE_OK;
}
