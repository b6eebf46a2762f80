#pragma once
// The two-way byte stream that a stream-mode invocation gives both ends.
//
// Who calls it: on the viewer only its GUI thread, on the agent only its
// worker thread; one user at each end. Each end owns one reference and gives
// it up with Release(), after which the object must not be touched.
//
// Read blocks until `count` bytes have arrived and then succeeds, or fails
// with a negative result once the other end has gone; it never delivers a
// partial count as success. Write sends all bytes in order. Results are
// HRESULT-style: 0 success, negative failure.
#include <cstdint>

constexpr int32_t STREAM_OK = 0;
constexpr int32_t STREAM_E_FAIL = static_cast<int32_t>(0x80004005u);

struct IRAPIStream {
  virtual int32_t Read(void* buffer, uint32_t count, uint32_t* countRead) = 0;
  virtual int32_t Write(const void* buffer, uint32_t count, uint32_t* countWritten) = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IRAPIStream() = default;
};
