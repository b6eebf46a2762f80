#pragma once
// ".rec" files: the records alone, 16 bytes each, no header. Portable file
// access (stdio), used by the Win32 shell, kestrane-cli and the tests. Paths
// are narrow strings (the ANSI paths of the Save and Open dialogs).
//
// Every failure comes back as a negative result with a one-line message fit
// for a message box or the command line; nothing here reports by itself.
// Who owns memory: the caller's buffers and strings; nothing is kept.
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/core/recorder.h"

enum RecordingResult : int32_t {
  RECORDING_OK = 0,
  RECORDING_E_OPEN = -1,       // cannot open or create the file
  RECORDING_E_READ = -2,
  RECORDING_E_WRITE = -3,      // fewer bytes written, or the close failed
  RECORDING_E_NOT_RECORDING = -4,  // size or content is not that of a recording
};

// A recording's bytes are a recording when their size is a multiple of 16 (a
// part of a record is refused as a file cut short, its size named), at
// most RECORD_BUFFER_BYTES, and every record holds a pen or key command. An
// empty recording is valid (saving zero records writes one). `name` is used
// in the message only.
int32_t ValidateRecording(const uint8_t* bytes, uint32_t size, const char* name,
                          std::string* message);

// Reads and validates a whole ".rec" file into `bytes`.
int32_t ReadRecordingFile(const char* path, std::vector<uint8_t>* bytes, std::string* message);

// Creates or replaces `path` with `size` bytes, whole or not at all
// (WriteWholeFile): a failed write leaves the old file untouched.
int32_t WriteRecordingFile(const char* path, const uint8_t* bytes, uint32_t size,
                           std::string* message);

// Play from a file: on success the state plays it from the start; on any
// failure nothing changes (buffer, count and mode stay as they were).
int32_t LoadRecordingForPlayback(RecorderState& state, const char* path, uint32_t nowTick,
                                 std::string* message);

// Saves the current recording (count records) to `path` as given; the state
// is not changed. Pass the dialog's name through RecordingSavePath first.
int32_t SaveRecordingFile(const RecorderState& state, const char* path, std::string* message);

// The name a save writes: the chosen path with ".rec" appended when its file
// name (the part after the last '\\' or '/') has no '.'; dots in folder names
// do not count.
std::string RecordingSavePath(const char* chosenPath);
