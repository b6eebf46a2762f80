#pragma once
// A one-sided IRAPIStream for fuzzing and bad-input tests: reads deliver the
// scripted bytes in order and fail once a read asks for more than is left
// (the peer has closed), as the real stream does; writes are kept for the
// test to check. Single-threaded; the test owns the object, Release only
// counts. An optional hook runs before each successful read with the bytes
// about to be delivered, so a test can act between the reader's steps.
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "protocol/rapi_stream.h"

class ScriptedStream final : public IRAPIStream {
 public:
  ScriptedStream(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  ~ScriptedStream() override = default;

  int32_t Read(void* buffer, uint32_t count, uint32_t* countRead) override {
    ++reads_;
    if (countRead != nullptr) *countRead = 0;
    if (released_ > 0 || count > size_ - position_) {
      position_ = size_;
      return STREAM_E_FAIL;
    }
    if (beforeRead) beforeRead(bytes_ + position_, count);
    if (count > 0) std::memcpy(buffer, bytes_ + position_, count);
    position_ += count;
    if (countRead != nullptr) *countRead = count;
    return STREAM_OK;
  }

  int32_t Write(const void* buffer, uint32_t count, uint32_t* countWritten) override {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    written.insert(written.end(), bytes, bytes + count);
    writeSizes.push_back(count);
    if (countWritten != nullptr) *countWritten = count;
    return released_ > 0 ? STREAM_E_FAIL : STREAM_OK;
  }

  uint32_t Release() override { return static_cast<uint32_t>(++released_); }

  int32_t releases() const { return released_; }
  size_t consumed() const { return position_; }
  int64_t reads() const { return reads_; }

  std::function<void(const uint8_t* next, uint32_t count)> beforeRead;
  std::vector<uint8_t> written;
  std::vector<uint32_t> writeSizes;

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t position_ = 0;
  int32_t released_ = 0;
  int64_t reads_ = 0;
};
