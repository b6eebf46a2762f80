#pragma once
// Writing a file whole or not at all: the bytes go to a temporary file in the
// target's own folder, are flushed to the disk, and only then renamed over
// the target (rename(2) on POSIX, MoveFileEx on Windows). A full disk, a
// failed write or a writer killed half-way leaves the old file as it was,
// byte for byte, and no temporary file behind; never a cut or empty one.
//
// Who calls it: the recording files (the viewer's Save, `rec build`, the
// gateway's recordings). Any thread; nothing is kept. Paths are narrow
// strings, as the Save dialog gives them.
#include <cstdint>
#include <string>

enum WholeFileResult : int32_t {
  WHOLE_FILE_OK = 0,
  WHOLE_FILE_E_CREATE = -1,  // the temporary file (or a device's) could not be opened
  WHOLE_FILE_E_WRITE = -2,   // writing, flushing or the rename failed; the old file stands
};

// Replaces `path` with `size` bytes. A new file gets the usual permissions, a
// replaced one keeps its own. A target that exists and is no regular file (a
// device, a pipe) holds nothing to lose and is written directly. On failure
// `message` is one line: "cannot create PATH: reason" or "cannot write PATH:
// reason".
int32_t WriteWholeFile(const char* path, const uint8_t* bytes, uint32_t size,
                       std::string* message);

// The temporary file's name for `path`, in the same folder; `attempt` tells
// apart tries that found the name taken. Ends in ".tmp", so that nothing
// reading the folder takes it for a finished file.
std::string WholeFileTemporaryName(const std::string& path, uint32_t processId,
                                   uint32_t attempt);

// "N of M bytes written" for the messages.
std::string WholeFileWrittenNote(uint64_t written, uint64_t size);
