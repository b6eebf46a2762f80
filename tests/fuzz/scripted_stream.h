#pragma once
// A one-sided IRAPIStream for fuzzing and bad-input tests: reads deliver the
// scripted bytes in order and fail once a read asks for more than is left
// (the peer has closed), as the real stream does; writes are kept for the
// test to check. Single-threaded; the test owns the object (it starts with
// the one reference the code under test is handed), Release only counts. An optional hook runs before each successful read with the bytes
// about to be delivered, so a test can act between the reader's steps.
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "protocol/stream_object.h"

class ScriptedStream final : public StreamObject {
 public:
  ScriptedStream(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  ~ScriptedStream() = default;

  int32_t PLATFORM_CALL Read(void* buffer, uint32_t count, uint32_t* countRead) override {
    ++reads_;
    if (countRead != nullptr) *countRead = 0;
    if (released() || count > size_ - position_) {
      position_ = size_;
      return STREAM_E_FAIL;
    }
    if (beforeRead) beforeRead(bytes_ + position_, count);
    if (count > 0) std::memcpy(buffer, bytes_ + position_, count);
    position_ += count;
    if (countRead != nullptr) *countRead = count;
    return STREAM_OK;
  }

  int32_t PLATFORM_CALL Write(const void* buffer, uint32_t count, uint32_t* countWritten) override {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    written.insert(written.end(), bytes, bytes + count);
    writeSizes.push_back(count);
    if (countWritten != nullptr) *countWritten = count;
    return released() ? STREAM_E_FAIL : STREAM_OK;
  }

  // References given up beyond those taken: 1 once the one it was handed is
  // released, more for a release too many.
  int32_t releases() const { return 1 - static_cast<int32_t>(references()); }
  size_t consumed() const { return position_; }
  int64_t reads() const { return reads_; }

  std::function<void(const uint8_t* next, uint32_t count)> beforeRead;
  std::vector<uint8_t> written;
  std::vector<uint32_t> writeSizes;

 private:
  const uint8_t* bytes_;
  size_t size_;
  void LastReleased() override {}
  bool released() const { return releases() > 0; }

  size_t position_ = 0;
  int64_t reads_ = 0;
};
