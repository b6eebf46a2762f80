#include "rapi/init_event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

struct InitEvent {
  std::mutex mutex;
  std::condition_variable signalled;
  bool set = false;
};

}  // namespace

void* InitEventCreate() { return new InitEvent(); }

void InitEventSignal(void* handle) {
  if (handle == nullptr) return;
  auto* event = static_cast<InitEvent*>(handle);
  std::lock_guard<std::mutex> lock(event->mutex);
  event->set = true;
  event->signalled.notify_all();
}

bool InitEventWait(void* handle, uint32_t timeoutMs) {
  if (handle == nullptr) return false;
  auto* event = static_cast<InitEvent*>(handle);
  std::unique_lock<std::mutex> lock(event->mutex);
  return event->signalled.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [event] { return event->set; });
}

void InitEventDestroy(void* handle) { delete static_cast<InitEvent*>(handle); }
