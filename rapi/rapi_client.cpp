// The remote-API client over loopback TCP. CeRapiInitEx's background thread
// probes the host until it answers; each CeRapiInvoke opens a connection of
// its own, which becomes the stream when the host has started the export.
#include "rapi/rapi_client.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "rapi/client_request.h"
#include "rapi/init_event.h"
#include "rapi/rapi_wire.h"
#include "rapi/socket_stream.h"

namespace {

// A user may start the handheld after the viewer, so the probe keeps trying.
constexpr uint32_t PROBE_INTERVAL_MS = 250;
// Bounds each probe, and so how long CeRapiUninit may wait for the thread.
constexpr uint32_t PROBE_TIMEOUT_MS = 1000;
// The host loads the library and runs its entry before it answers.
constexpr uint32_t INVOKE_TIMEOUT_MS = 10000;

// RapiSetStreamTimeout's value; 0: no bound.
std::atomic<uint32_t> streamTimeoutMs{0};

struct ClientState {
  std::mutex mutex;
  std::condition_variable wake;
  bool started = false;
  bool stopping = false;
  std::thread prober;
  void* event = nullptr;
};

// Never destroyed: a caller that exits without CeRapiUninit must not meet a
// joinable thread in a static destructor. A thread with a handheld of its
// own (RapiUseHandheldOnThisThread) has a state of its own, which lives as
// long as the process (such threads are few and long-lived: a gateway's
// sessions).
ClientState& client() {
  static ClientState* shared = new ClientState();
  thread_local ClientState* own = nullptr;
  if (RapiHandheldOnThisThread().empty()) return *shared;
  if (own == nullptr) own = new ClientState();
  return *own;
}

// True when the host answered the ping; *outcome is then its result.
bool probeOnce(int32_t* outcome) {
  RapiRequest ping;
  ping.type = RAPI_REQUEST_PING;
  SocketHandle socket = INVALID_SOCKET_HANDLE;
  uint32_t payloadBytes = 0;
  const int32_t result = RapiExchange(ping, PROBE_TIMEOUT_MS, &socket, &payloadBytes);
  if (socket == INVALID_SOCKET_HANDLE) return false;
  SocketClose(socket);
  *outcome = result;
  return true;
}

void probeUntilAnswered(ClientState* owner, std::string handheld, RAPIINIT* record, void* event) {
  RapiUseHandheldOnThisThread(handheld);  // the probe looks where its starter's calls go
  ClientState& state = *owner;
  for (;;) {
    int32_t outcome = 0;
    if (probeOnce(&outcome)) {
      record->hrRapiInit = outcome;
      InitEventSignal(event);
      return;
    }
    std::unique_lock<std::mutex> lock(state.mutex);
    if (state.wake.wait_for(lock, std::chrono::milliseconds(PROBE_INTERVAL_MS),
                            [&state] { return state.stopping; })) {
      return;
    }
  }
}

int32_t standInInitEx(RAPIINIT* init) {
  if (init == nullptr || init->cbSize != sizeof(RAPIINIT)) return RAPI_E_INVALIDARG;
  ClientState& state = client();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.started) return RAPI_E_ALREADY_STARTED;
  void* event = InitEventCreate();
  if (event == nullptr) return RAPI_E_OUTOFMEMORY;
  state.started = true;
  state.stopping = false;
  state.event = event;
  init->heRapiInit = event;

  std::string host;
  uint16_t port = 0;
  if (!RapiHandheldEndpoint(&host, &port)) {
    // Nowhere to look: start-up is over at once, and failed.
    init->hrRapiInit = RAPI_E_INVALIDARG;
    InitEventSignal(event);
    return RAPI_S_OK;
  }
  state.prober = std::thread(probeUntilAnswered, &state, RapiHandheldOnThisThread(), init, event);
  return RAPI_S_OK;
}

int32_t standInUninit() {
  ClientState& state = client();
  std::thread prober;
  void* event = nullptr;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.started) return RAPI_S_OK;
    state.stopping = true;
    state.wake.notify_all();
    prober = std::move(state.prober);
    event = state.event;
    state.event = nullptr;
  }
  if (prober.joinable()) prober.join();
  InitEventDestroy(event);
  std::lock_guard<std::mutex> lock(state.mutex);
  state.started = false;
  state.stopping = false;
  return RAPI_S_OK;
}

int32_t standInInvoke(const wchar_t* dllPath, const wchar_t* functionName, uint32_t inputSize,
                     const uint8_t* input, uint32_t* outputSize, uint8_t** output,
                     IRAPIStream** stream, uint32_t) {
  if (outputSize != nullptr) *outputSize = 0;
  if (output != nullptr) *output = nullptr;
  // Only stream mode is offered: nothing here calls an export for its output.
  if (stream == nullptr) return RAPI_E_NOTIMPL;
  *stream = nullptr;
  if (inputSize > RAPI_MAX_INPUT_BYTES || (inputSize > 0 && input == nullptr)) {
    return RAPI_E_INVALIDARG;
  }
  RapiRequest request;
  request.type = RAPI_REQUEST_INVOKE;
  request.flags = RAPI_FLAG_STREAM;
  if (!WideToUtf16(dllPath, RAPI_MAX_PATH_UNITS, &request.libraryPath) ||
      !WideToUtf16(functionName, RAPI_MAX_NAME_UNITS, &request.exportName)) {
    return RAPI_E_INVALIDARG;
  }
  if (inputSize > 0) request.input.assign(input, input + inputSize);

  const uint32_t bound = streamTimeoutMs.load();
  const uint32_t invokeTimeout = bound > 0 && bound < INVOKE_TIMEOUT_MS ? bound : INVOKE_TIMEOUT_MS;
  SocketHandle socket = INVALID_SOCKET_HANDLE;
  uint32_t payloadBytes = 0;
  const int32_t result = RapiExchange(request, invokeTimeout, &socket, &payloadBytes);
  if (socket == INVALID_SOCKET_HANDLE) return result;
  if (result != 0 || payloadBytes != 0) {
    SocketClose(socket);
    return result != 0 ? result : RAPI_E_PROTOCOL;
  }
  *stream = CreateSocketStream(socket);
  (*stream)->SetRapiStat(RAPI_STREAM_TIMEOUT_READ, bound);
  return RAPI_S_OK;
}

int32_t standInFreeBuffer(void* buffer) {
  // This client never hands out an output buffer, so only null is ours.
  return buffer == nullptr ? RAPI_S_OK : RAPI_E_INVALIDARG;
}

RapiEntryPoints& active() {
  static RapiEntryPoints entries = RapiStandInEntryPoints();
  return entries;
}

}  // namespace

void RapiSetStreamTimeout(uint32_t timeoutMs) { streamTimeoutMs.store(timeoutMs); }

RapiEntryPoints RapiStandInEntryPoints() {
  return {standInInitEx, standInInvoke, standInFreeBuffer, standInUninit,
          "the TCP stand-in"};
}

void RapiUseEntryPoints(const RapiEntryPoints& entries) { active() = entries; }

int32_t CeRapiInitEx(RAPIINIT* init) { return active().initEx(init); }

int32_t CeRapiInvoke(const wchar_t* dllPath, const wchar_t* functionName, uint32_t inputSize,
                     const uint8_t* input, uint32_t* outputSize, uint8_t** output,
                     IRAPIStream** stream, uint32_t reserved) {
  return active().invoke(dllPath, functionName, inputSize, input, outputSize, output, stream,
                         reserved);
}

int32_t CeRapiFreeBuffer(void* buffer) { return active().freeBuffer(buffer); }

int32_t CeRapiUninit() { return active().uninit(); }

bool RapiWaitForInit(const RAPIINIT& init, uint32_t timeoutMs) {
  return InitEventWait(init.heRapiInit, timeoutMs);
}
