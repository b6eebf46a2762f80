#include "handheld/session.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "agent/ce_platform.h"
#include "handheld/core_services.h"
#include "handheld/device_root.h"
#include "handheld/host_context.h"
#include "handheld/library_loader.h"
#include "rapi/rapi_results.h"

namespace {

using ExportFunction = HRESULT(PLATFORM_CALL*)(DWORD, BYTE*, DWORD*, BYTE**, IRAPIStream*);

// The agent's export polls its running flag every 500 ms.
constexpr int64_t SESSION_END_GRACE_MS = 1500;

struct Sessions {
  std::mutex mutex;
  std::condition_variable changed;
  std::string root;
  bool running = false;          // claimed by PrepareInvocation, cleared when the export returns
  ExportFunction pendingExport = nullptr;
  std::vector<uint8_t> pendingInput;
  std::shared_ptr<SocketStreamControl> control;
  IRAPIStream* hostReference = nullptr;  // the host's own reference, held while the export runs
  std::thread thread;
  uint32_t started = 0;
  uint32_t ended = 0;
};

Sessions& sessions() {
  static Sessions* state = new Sessions();
  return *state;
}

std::string hex(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<uint32_t>(value));
  return text;
}

void noteOutcome(const std::string& path, const std::string& name, int32_t result,
                 const std::string& why) {
  HostNote("invoke " + path + " " + name + " -> " + (result < 0 ? hex(result) : std::to_string(result)) +
           (why.empty() ? "" : " (" + why + ")"));
}

// Resolves, loads and looks up; 0 with *function set, or the invocation's result.
int32_t findExport(const std::string& path, const std::string& name, ExportFunction* function,
                   std::string* why) {
  std::string hostPath;
  const DevicePathResult resolved = ResolveDevicePath(sessions().root, path, &hostPath);
  if (resolved == DevicePathResult::Refused) {
    *why = "not a path inside the device root";
    return RAPI_E_ACCESSDENIED;
  }
  if (resolved == DevicePathResult::NotFound) {
    *why = "no such file";
    return RAPI_ERROR_FILE_NOT_FOUND;
  }
  DeviceLibrary* library = nullptr;
  const int32_t loaded = LoadDeviceLibrary(hostPath, &library, why);
  if (loaded != 0) return loaded;
  void* address = FindLibraryExport(library, name);
  if (address == nullptr) {
    *why = "no such export";
    return RAPI_ERROR_CALL_NOT_IMPLEMENTED;
  }
  *function = reinterpret_cast<ExportFunction>(address);
  return 0;
}

// Whether anyone but the host still holds the running session's stream: an
// AddRef and Release pair tells the count without changing it.
bool exportHoldsStream(Sessions& state) {
  if (state.hostReference == nullptr) return false;
  state.hostReference->AddRef();
  return state.hostReference->Release() > 1;
}

// The export is handed a reference of its own, which it releases when its
// session ends. The host keeps one too, so that the connection ends when the
// export returns, even when the export kept its reference: a client must
// never wait on a session that is over, and no descriptor or stream object
// may outlive it.
void runSession(ExportFunction function, std::vector<uint8_t> input, IRAPIStream* stream,
                std::shared_ptr<SocketStreamControl> control, uint32_t number) {
  const int64_t began = HostUptimeMs();
  HostNote("session " + std::to_string(number) + " started at " + HostWallClock());
  DWORD outputSize = 0;
  BYTE* output = nullptr;
  stream->AddRef();
  const HRESULT result = function(static_cast<DWORD>(input.size()),
                                  input.empty() ? nullptr : input.data(), &outputSize, &output,
                                  stream);
  const CoreServiceCounts counts = CoreServiceCountsNow();
  HostNote("session " + std::to_string(number) + " ended at " + HostWallClock() + " after " +
           std::to_string(HostUptimeMs() - began) + " ms, result " + hex(result) +
           ", live: virtual_alloc_blocks=" + std::to_string(counts.virtualBlocks) +
           " local_alloc_blocks=" + std::to_string(counts.localBlocks) +
           " threads=" + std::to_string(counts.liveThreads));
  // Whatever the export hands back is its own: the host did not allocate it.
  if (output != nullptr) HostNote("the export returned " + std::to_string(outputSize) + " output bytes, left alone");

  Sessions& state = sessions();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.running = false;
    state.control.reset();
    state.hostReference = nullptr;
    ++state.ended;
    state.changed.notify_all();
  }
  // Over before the client sees the end, so that it may start the next one at once.
  DisconnectSocketStream(control);
  // The stream belongs to the invocation: once the export has returned, no
  // reference of its side may be used any more, so what it left is released.
  uint32_t left = stream->Release();
  if (left != 0) {
    HostNote("session " + std::to_string(number) + ": the export returned holding " +
             std::to_string(left) + " stream reference(s); released, the connection is closed");
  }
  while (left != 0) left = stream->Release();
}

}  // namespace

void SessionsUseDeviceRoot(const std::string& root) { sessions().root = root; }

int32_t PrepareInvocation(const RapiRequest& request) {
  std::string path;
  std::string name;
  // Text that is not UTF-16 can name nothing on the device.
  if (!Utf16ToUtf8(request.libraryPath, &path)) {
    noteOutcome("(not UTF-16)", "", RAPI_E_ACCESSDENIED, "");
    return RAPI_E_ACCESSDENIED;
  }
  if (!Utf16ToUtf8(request.exportName, &name)) {
    noteOutcome(path, "(not UTF-16)", RAPI_ERROR_CALL_NOT_IMPLEMENTED, "");
    return RAPI_ERROR_CALL_NOT_IMPLEMENTED;
  }
  ExportFunction function = nullptr;
  std::string why;
  const int32_t found = findExport(path, name, &function, &why);
  if (found != 0) {
    noteOutcome(path, name, found, why);
    return found;
  }
  Sessions& state = sessions();
  std::unique_lock<std::mutex> lock(state.mutex);
  // A session whose agent has already released its stream is over but for
  // the export's next poll of its running flag (up to half a second): wait
  // for it, so that back-to-back sessions are not refused.
  if (state.running && !exportHoldsStream(state)) {
    state.changed.wait_for(lock, std::chrono::milliseconds(SESSION_END_GRACE_MS),
                           [&state] { return !state.running; });
  }
  // The agent keeps one previous frame for the library: one session at a time.
  if (state.running) {
    noteOutcome(path, name, RAPI_E_BUSY, "a session is running");
    return RAPI_E_BUSY;
  }
  state.running = true;
  state.pendingExport = function;
  state.pendingInput = request.input;
  noteOutcome(path, name, 0, "");
  return 0;
}

void StartSession(SocketHandle socket) {
  Sessions& state = sessions();
  std::unique_lock<std::mutex> lock(state.mutex);
  // The last session's export has returned (running was false); its thread
  // is at most a step from its end.
  std::thread previous = std::move(state.thread);
  lock.unlock();
  if (previous.joinable()) previous.join();
  lock.lock();
  std::shared_ptr<SocketStreamControl> control;
  IRAPIStream* stream = CreateSocketStream(socket, &control);
  state.control = control;
  state.hostReference = stream;
  const uint32_t number = ++state.started;
  state.thread = std::thread(runSession, state.pendingExport, std::move(state.pendingInput), stream,
                             control, number);
  state.pendingExport = nullptr;
  state.pendingInput.clear();
}

bool EndSessions(uint32_t timeoutMs) {
  Sessions& state = sessions();
  std::unique_lock<std::mutex> lock(state.mutex);
  if (state.running) HostNote("ending the running session");
  AbortSocketStream(state.control);
  const bool ended = state.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                            [&state] { return !state.running; });
  std::thread last = std::move(state.thread);
  lock.unlock();
  if (!last.joinable()) return ended;
  if (ended) {
    last.join();
  } else {
    HostNote("the session's export did not return in time");
    last.detach();
  }
  return ended;
}

SessionCounts SessionCountsNow() {
  Sessions& state = sessions();
  std::lock_guard<std::mutex> lock(state.mutex);
  SessionCounts counts;
  counts.started = state.started;
  counts.ended = state.ended;
  counts.running = state.running;
  return counts;
}
