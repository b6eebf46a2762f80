#pragma once
// The two-way byte stream that a stream-mode invocation gives both ends, laid
// out as the platform's COM interface IRAPIStream: IUnknown (QueryInterface,
// AddRef, Release), ISequentialStream (Read, Write), the rest of IStream
// (Seek ... Clone), then IRAPIStream's SetRapiStat and GetRapiStat, in that
// vtable order and with the platform's calling convention. The declarations
// are ours, written from the documented interface; no platform header is
// included, so plain fixed-width types stand in for the platform's names
// (HRESULT and LONG as int32_t, ULONG and DWORD as uint32_t, (U)LARGE_INTEGER
// as (u)int64_t, REFIID as a reference to RapiGuid).
//
// The class has no virtual destructor on purpose: one would add slots to the
// vtable that the platform's objects do not have. Objects are destroyed by
// their last Release.
//
// Who calls it: on the viewer only its GUI thread, on the agent only its
// worker thread; one user at each end. Each end owns one reference and gives
// it up with Release(), after which it must not touch the object.
//
// Read blocks until `count` bytes have arrived and then succeeds, or fails
// with a negative result once the other end has gone; it never delivers a
// partial count as success. Write sends all bytes in order.
#include <cstdint>

#include "protocol/platform_call.h"

constexpr int32_t STREAM_OK = 0;
constexpr int32_t STREAM_E_NOTIMPL = static_cast<int32_t>(0x80004001u);
constexpr int32_t STREAM_E_NOINTERFACE = static_cast<int32_t>(0x80004002u);
constexpr int32_t STREAM_E_POINTER = static_cast<int32_t>(0x80004003u);
constexpr int32_t STREAM_E_FAIL = static_cast<int32_t>(0x80004005u);

struct RapiGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

// The interfaces a stream object answers QueryInterface for.
constexpr RapiGuid IID_IUNKNOWN = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr RapiGuid IID_ISEQUENTIAL_STREAM = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
constexpr RapiGuid IID_ISTREAM = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

inline bool SameGuid(const RapiGuid& a, const RapiGuid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.data4[i] != b.data4[i]) return false;
  }
  return true;
}

// RAPISTREAMFLAG: the one statistic a stream has, its read timeout in ms.
constexpr int32_t RAPI_STREAM_TIMEOUT_READ = 0;

struct IRAPIStream {
  // IUnknown
  virtual int32_t PLATFORM_CALL QueryInterface(const RapiGuid& iid, void** object) = 0;
  virtual uint32_t PLATFORM_CALL AddRef() = 0;
  virtual uint32_t PLATFORM_CALL Release() = 0;
  // ISequentialStream
  virtual int32_t PLATFORM_CALL Read(void* buffer, uint32_t count, uint32_t* countRead) = 0;
  virtual int32_t PLATFORM_CALL Write(const void* buffer, uint32_t count,
                                      uint32_t* countWritten) = 0;
  // IStream: a byte pipe has no use for these; the stand-ins answer STREAM_E_NOTIMPL.
  virtual int32_t PLATFORM_CALL Seek(int64_t move, uint32_t origin, uint64_t* newPosition) = 0;
  virtual int32_t PLATFORM_CALL SetSize(uint64_t newSize) = 0;
  virtual int32_t PLATFORM_CALL CopyTo(void* target, uint64_t count, uint64_t* countRead,
                                       uint64_t* countWritten) = 0;
  virtual int32_t PLATFORM_CALL Commit(uint32_t flags) = 0;
  virtual int32_t PLATFORM_CALL Revert() = 0;
  virtual int32_t PLATFORM_CALL LockRegion(uint64_t offset, uint64_t count, uint32_t type) = 0;
  virtual int32_t PLATFORM_CALL UnlockRegion(uint64_t offset, uint64_t count, uint32_t type) = 0;
  virtual int32_t PLATFORM_CALL Stat(void* statistics, uint32_t flags) = 0;
  virtual int32_t PLATFORM_CALL Clone(IRAPIStream** copy) = 0;
  // IRAPIStream
  virtual int32_t PLATFORM_CALL SetRapiStat(int32_t flag, uint32_t value) = 0;
  virtual int32_t PLATFORM_CALL GetRapiStat(int32_t flag, uint32_t* value) = 0;

 protected:
  ~IRAPIStream() = default;
};
