/*
 * Connects two stream ends inside one process, so that code which expects a peer on a wire can be
 * tested without one. Both ends share one pipe with a byte queue for each direction, guarded by a
 * single mutex and condition variable. A write adds to the peer's queue and wakes waiting reads;
 * releasing or breaking sets a flag and wakes them too. The inspection functions read that same
 * state under the same mutex, from a record that reads do not consume.
 */
#include "tests/support/memory_stream.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "protocol/message_framing.h"
#include "protocol/stream_object.h"

namespace {

struct Direction {
  std::deque<uint8_t> pending;
  std::vector<uint8_t> written;      // everything ever written this way
  std::vector<uint32_t> writeSizes;  // the count of each Write call
};

struct SharedPipe {
  std::mutex mutex;
  std::condition_variable changed;
  Direction toward[2];  // toward[i]: bytes that end i reads
  bool released[2] = {false, false};
  bool broken = false;
};

class MemoryStream final : public StreamObject {
 public:
  MemoryStream(std::shared_ptr<SharedPipe> pipe, int side) : pipe_(std::move(pipe)), side_(side) {}

  int32_t PLATFORM_CALL Read(void* buffer, uint32_t count, uint32_t* countRead) override {
    std::unique_lock<std::mutex> lock(pipe_->mutex);
    Direction& in = pipe_->toward[side_];
    // A read takes its full count or nothing. With 2 of 4 bytes pending it waits, and if the peer
    // then goes it fails and leaves those 2 queued. Bytes queued earlier stay readable after the
    // peer's release, so a test can script a whole session and close its end before the reader
    // starts.
    pipe_->changed.wait(lock, [&] {
      return in.pending.size() >= count || pipe_->broken || pipe_->released[1 - side_];
    });
    if (in.pending.size() < count) {
      if (countRead) *countRead = 0;
      return STREAM_E_FAIL;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i) {
      out[i] = in.pending.front();
      in.pending.pop_front();
    }
    if (countRead) *countRead = count;
    return STREAM_OK;
  }

  int32_t PLATFORM_CALL Write(const void* buffer, uint32_t count, uint32_t* countWritten) override {
    std::lock_guard<std::mutex> lock(pipe_->mutex);
    if (countWritten) *countWritten = 0;
    Direction& out = pipe_->toward[1 - side_];
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Recorded before the check for a departed peer, so a failed write also shows in written and
    // writeSizes, while pending and countWritten stay untouched by it.
    out.written.insert(out.written.end(), bytes, bytes + count);
    out.writeSizes.push_back(count);
    if (pipe_->broken || pipe_->released[1 - side_]) return STREAM_E_FAIL;
    out.pending.insert(out.pending.end(), bytes, bytes + count);
    if (countWritten) *countWritten = count;
    pipe_->changed.notify_all();
    return STREAM_OK;
  }

  SharedPipe& pipe() { return *pipe_; }
  int side() const { return side_; }

 private:
  // The end is gone once its last reference is: the peer's reads then fail.
  void LastReleased() override {
    std::lock_guard<std::mutex> lock(pipe_->mutex);
    pipe_->released[side_] = true;
    pipe_->changed.notify_all();
  }

  std::shared_ptr<SharedPipe> pipe_;
  int side_;
};

// The cast is unchecked: pass only ends made by CreateMemoryStreamPair.
MemoryStream& asMemory(IRAPIStream* end) { return *static_cast<MemoryStream*>(end); }

}  // namespace

// The stream objects stay alive until the test process ends, so that a test
// can still inspect what an end wrote after the code under test released it.
MemoryStreamPair CreateMemoryStreamPair() {
  auto pipe = std::make_shared<SharedPipe>();
  // Holding pointers keeps the returned addresses valid when the vector grows.
  static std::vector<std::unique_ptr<MemoryStream>> keep;
  static std::mutex keepMutex;
  std::lock_guard<std::mutex> lock(keepMutex);
  keep.push_back(std::make_unique<MemoryStream>(pipe, 0));
  MemoryStream* a = keep.back().get();
  keep.push_back(std::make_unique<MemoryStream>(pipe, 1));
  MemoryStream* b = keep.back().get();
  return {a, b};
}

void BreakMemoryStreamPair(IRAPIStream* end) {
  SharedPipe& pipe = asMemory(end).pipe();
  std::lock_guard<std::mutex> lock(pipe.mutex);
  pipe.broken = true;
  pipe.changed.notify_all();
}

std::vector<uint8_t> MemoryStreamWritten(IRAPIStream* end) {
  MemoryStream& stream = asMemory(end);
  std::lock_guard<std::mutex> lock(stream.pipe().mutex);
  // What an end writes is filed under the side that reads it, hence 1 - side. The copy is made
  // under the lock, so the peer may still be running.
  return stream.pipe().toward[1 - stream.side()].written;
}

std::vector<uint32_t> MemoryStreamWriteSizes(IRAPIStream* end) {
  MemoryStream& stream = asMemory(end);
  std::lock_guard<std::mutex> lock(stream.pipe().mutex);
  return stream.pipe().toward[1 - stream.side()].writeSizes;
}

bool MemoryStreamReleased(IRAPIStream* end) {
  MemoryStream& stream = asMemory(end);
  std::lock_guard<std::mutex> lock(stream.pipe().mutex);
  return stream.pipe().released[stream.side()];
}

std::vector<uint8_t> FramedMessage(const std::vector<uint8_t>& head,
                                   const std::vector<uint8_t>& payload) {
  MemoryStreamPair pair = CreateMemoryStreamPair();
  // The second end is held until the message is written, since Write fails once the peer is
  // released.
  WriteMessage(pair.first, head.data(), static_cast<uint32_t>(head.size()), payload.data(),
               static_cast<uint32_t>(payload.size()));
  std::vector<uint8_t> bytes = MemoryStreamWritten(pair.first);
  pair.first->Release();
  pair.second->Release();
  return bytes;
}
