#pragma once
// The common base of our IRAPIStream stand-ins (in-memory pair, socket stream,
// test streams): COM identity and reference counting done once, so each
// stand-in only moves bytes.
//
// An object starts with one reference, its creator's. AddRef and Release may
// be called from any thread; the count is atomic. When the last reference
// goes, LastReleased() runs once, on the releasing thread: the subclass
// frees itself there or notes the release for a test. A Release beyond the
// last one is a caller's fault; it is counted in the returned value (which
// wraps) and does not run the hook again.
//
// The seekable-storage methods of IStream make no sense on a byte pipe and
// answer STREAM_E_NOTIMPL. The read time-out (RAPI_STREAM_TIMEOUT_READ) is
// kept and reported; a subclass that can apply it overrides SetRapiStat.
#include <atomic>
#include <cstdint>

#include "protocol/rapi_stream.h"

class StreamObject : public IRAPIStream {
 public:
  int32_t PLATFORM_CALL QueryInterface(const RapiGuid& iid, void** object) override {
    if (object == nullptr) return STREAM_E_POINTER;
    if (SameGuid(iid, IID_IUNKNOWN) || SameGuid(iid, IID_ISEQUENTIAL_STREAM) ||
        SameGuid(iid, IID_ISTREAM)) {
      AddRef();
      *object = static_cast<IRAPIStream*>(this);
      return STREAM_OK;
    }
    *object = nullptr;
    return STREAM_E_NOINTERFACE;
  }

  uint32_t PLATFORM_CALL AddRef() override { return references_.fetch_add(1) + 1; }

  uint32_t PLATFORM_CALL Release() override {
    const uint32_t left = references_.fetch_sub(1) - 1;
    if (left == 0) LastReleased();
    return left;
  }

  int32_t PLATFORM_CALL Seek(int64_t, uint32_t, uint64_t*) override { return STREAM_E_NOTIMPL; }
  int32_t PLATFORM_CALL SetSize(uint64_t) override { return STREAM_E_NOTIMPL; }
  int32_t PLATFORM_CALL CopyTo(void*, uint64_t, uint64_t*, uint64_t*) override {
    return STREAM_E_NOTIMPL;
  }
  int32_t PLATFORM_CALL Commit(uint32_t) override { return STREAM_E_NOTIMPL; }
  int32_t PLATFORM_CALL Revert() override { return STREAM_E_NOTIMPL; }
  int32_t PLATFORM_CALL LockRegion(uint64_t, uint64_t, uint32_t) override {
    return STREAM_E_NOTIMPL;
  }
  int32_t PLATFORM_CALL UnlockRegion(uint64_t, uint64_t, uint32_t) override {
    return STREAM_E_NOTIMPL;
  }
  int32_t PLATFORM_CALL Stat(void*, uint32_t) override { return STREAM_E_NOTIMPL; }
  int32_t PLATFORM_CALL Clone(IRAPIStream** copy) override {
    if (copy != nullptr) *copy = nullptr;
    return STREAM_E_NOTIMPL;
  }

  int32_t PLATFORM_CALL SetRapiStat(int32_t flag, uint32_t value) override {
    if (flag != RAPI_STREAM_TIMEOUT_READ) return STREAM_E_NOTIMPL;
    readTimeoutMs_ = value;
    return STREAM_OK;
  }
  int32_t PLATFORM_CALL GetRapiStat(int32_t flag, uint32_t* value) override {
    if (value == nullptr) return STREAM_E_POINTER;
    if (flag != RAPI_STREAM_TIMEOUT_READ) return STREAM_E_NOTIMPL;
    *value = readTimeoutMs_.load();
    return STREAM_OK;
  }

  // The references held now; for the stand-ins' own bookkeeping and tests.
  uint32_t references() const { return references_.load(); }

 protected:
  StreamObject() = default;
  ~StreamObject() = default;
  StreamObject(const StreamObject&) = delete;
  StreamObject& operator=(const StreamObject&) = delete;

  // Runs once, when the last reference has been released.
  virtual void LastReleased() = 0;

  // The read time-out last set (RAPI_STREAM_TIMEOUT_READ), for a subclass that applies it.
  uint32_t readTimeoutMs() const { return readTimeoutMs_.load(); }

 private:
  std::atomic<uint32_t> references_{1};
  std::atomic<uint32_t> readTimeoutMs_{0};  // 0: reads wait for ever
};
