/*
 * Moves recordings between files and the record buffer, with one validation on the way in. Loading
 * reads the file into a local vector, validates it there and only then hands it to startPlayback,
 * so a bad file does not reach the state. Saving takes its size from recordedBytes and passes the
 * buffer straight to WriteWholeFile. Failures travel up as result codes, and the step that found
 * the fault sets the message.
 */
#include "viewer/core/recording_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "protocol/byte_order.h"
#include "viewer/core/whole_file.h"

namespace {

// A null `message` is allowed: the caller then gets the result code alone.
void setMessage(std::string* message, const std::string& text) {
  if (message != nullptr) *message = text;
}

std::string systemReason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

std::string notRecording(const char* name, const std::string& why) {
  return std::string(name) + " is not a recording: " + why;
}

// The size of an open file that holds more than a recording can, for the message.
std::string describeOversize(FILE* file) {
  // This moves the file position to the end, so it must come after the reading is done. If seeking
  // or telling fails, the message simply leaves out the number.
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    if (size > 0) return "its size (" + std::to_string(size) + " bytes)";
  }
  return "its size";
}

}  // namespace

int32_t ValidateRecording(const uint8_t* bytes, uint32_t size, const char* name,
                          std::string* message) {
  // Records are written whole, so a part of one means the file was cut
  // short (a full disk, a writer killed): refused rather than played short.
  if (size % RECORD_SIZE != 0) {
    setMessage(message, std::string(name) + " is cut short: its size (" + std::to_string(size) +
                            " bytes) is not a whole number of 16-byte events");
    return RECORDING_E_NOT_RECORDING;
  }
  if (size > RECORD_BUFFER_BYTES) {
    setMessage(message, notRecording(name, "its size (" + std::to_string(size) +
                                               " bytes) is over the 160000 bytes of 10000 events"));
    return RECORDING_E_NOT_RECORDING;
  }
  // Only the command byte of each record is checked. Times may run backwards: playback keeps file
  // order, so such a record goes out right after the one before it. With size 0 the loop does not
  // run and `bytes` is not touched.
  for (uint32_t offset = 0; offset < size; offset += RECORD_SIZE) {
    const uint8_t code = bytes[offset];
    if (IsInputCommand(code)) continue;
    setMessage(message, notRecording(name, "event " + std::to_string(offset / RECORD_SIZE + 1) +
                                               " has command code " + std::to_string(code) +
                                               ", which is not a pen or key command"));
    return RECORDING_E_NOT_RECORDING;
  }
  return RECORDING_OK;
}

int32_t ReadRecordingFile(const char* path, std::vector<uint8_t>* bytes, std::string* message) {
  // Cleared first, so after any failure the caller holds an empty vector rather than older
  // contents.
  bytes->clear();
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    setMessage(message, std::string("cannot open ") + path + ": " + systemReason(errno));
    return RECORDING_E_OPEN;
  }
  // One byte more than the largest recording tells an oversized file apart
  // without reading all of it.
  std::vector<uint8_t> data(RECORD_BUFFER_BYTES + 1);
  const size_t got = std::fread(data.data(), 1, data.size(), file);
  const bool failed = std::ferror(file) != 0;
  // Copied before fclose, which may change errno.
  const int error = errno;
  if (failed) {
    std::fclose(file);
    setMessage(message, std::string("cannot read ") + path + ": " + systemReason(error));
    return RECORDING_E_READ;
  }
  // A file of 160008 bytes stops here with 160001 read and is reported as too large. Passed
  // directly to ValidateRecording, the same size would be called cut short, since that test comes
  // first there.
  if (got > RECORD_BUFFER_BYTES) {
    const std::string size = describeOversize(file);
    std::fclose(file);
    setMessage(message, notRecording(path, size + " is over the 160000 bytes of 10000 events"));
    return RECORDING_E_NOT_RECORDING;
  }
  std::fclose(file);
  const int32_t valid = ValidateRecording(data.data(), static_cast<uint32_t>(got), path, message);
  if (valid != RECORDING_OK) return valid;
  // Trimmed from the 160001-byte read buffer to the bytes really read, because the caller takes
  // the vector's size as the recording's size.
  data.resize(got);
  bytes->swap(data);
  return RECORDING_OK;
}

int32_t WriteRecordingFile(const char* path, const uint8_t* bytes, uint32_t size,
                           std::string* message) {
  switch (WriteWholeFile(path, bytes, size, message)) {
    case WHOLE_FILE_OK: return RECORDING_OK;
    case WHOLE_FILE_E_CREATE: return RECORDING_E_OPEN;
    default: return RECORDING_E_WRITE;
  }
}

int32_t LoadRecordingForPlayback(RecorderState& state, const char* path, uint32_t nowTick,
                                 std::string* message) {
  std::vector<uint8_t> bytes;
  const int32_t read = ReadRecordingFile(path, &bytes, message);
  if (read != RECORDING_OK) return read;
  // ReadRecordingFile has already ensured a whole number of records within the limit, so the one
  // refusal left is a null record buffer, as the message says.
  if (!startPlayback(state, bytes.data(), static_cast<uint32_t>(bytes.size()), nowTick)) {
    setMessage(message, std::string("cannot play ") + path + ": no record buffer");
    return RECORDING_E_READ;
  }
  return RECORDING_OK;
}

int32_t SaveRecordingFile(const RecorderState& state, const char* path, std::string* message) {
  const uint32_t size = recordedBytes(state);
  // Zero records need no buffer: the save goes on and writes an empty file.
  if (size > 0 && state.records == nullptr) {
    setMessage(message, std::string("cannot write ") + path + ": no record buffer");
    return RECORDING_E_WRITE;
  }
  return WriteRecordingFile(path, state.records, size, message);
}

std::string RecordingSavePath(const char* chosenPath) {
  std::string path = chosenPath != nullptr ? chosenPath : "";
  const size_t slash = path.find_last_of("\\/");
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // The search starts after the last separator: "C:\a.b\take" becomes "C:\a.b\take.rec", while
  // "take.bin" stays as it is. A null or empty path becomes ".rec".
  if (path.find('.', nameStart) == std::string::npos) path += ".rec";
  return path;
}
