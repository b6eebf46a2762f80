#include "rapi/client_request.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "rapi/rapi_client.h"

// The variable that says where the host is. The stand-in rapi.dll is built
// to read one of its own, so that a viewer started without KESTRANE_HANDHELD
// (and so bound to rapi.dll) still finds the host.
#ifndef KESTRANE_ENDPOINT_VARIABLE
#define KESTRANE_ENDPOINT_VARIABLE "KESTRANE_HANDHELD"
#endif

namespace {
// RapiUseHandheldOnThisThread's address; empty: the process's setting.
thread_local std::string threadHandheld;
}  // namespace

void RapiUseHandheldOnThisThread(const std::string& address) { threadHandheld = address; }

const std::string& RapiHandheldOnThisThread() { return threadHandheld; }

bool RapiHandheldEndpoint(std::string* host, uint16_t* port) {
  if (!threadHandheld.empty()) return ParseHandheldAddress(threadHandheld, host, port);
  const char* setting = std::getenv(KESTRANE_ENDPOINT_VARIABLE);
  if (setting == nullptr || *setting == '\0') {
    *host = "127.0.0.1";
    *port = RAPI_DEFAULT_PORT;
    return true;
  }
  std::string why;
  if (ParseHandheldAddress(setting, host, port, &why)) return true;
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true)) {
    std::fprintf(stderr,
                 "kestrane: %s=\"%s\" is not PORT or HOST:PORT (port 1 to 65535): %s\n",
                 KESTRANE_ENDPOINT_VARIABLE, setting, why.c_str());
  }
  return false;
}

namespace {

// Winsock is started once for the life of the process: streams outlive
// CeRapiUninit in some callers, and process exit cleans up after it anyway.
bool socketLibraryReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = SocketLibraryStart(); });
  return ready;
}

int32_t connectResult(ConnectFailure failure) {
  switch (failure) {
    case ConnectFailure::Refused: return RAPI_E_CONNECTION;
    case ConnectFailure::TimedOut: return RAPI_E_NO_ANSWER;
    case ConnectFailure::UnknownHost: return RAPI_E_UNKNOWN_HOST;
    default: return RAPI_E_UNREACHABLE;
  }
}

}  // namespace

uint32_t RapiMsLeft(std::chrono::steady_clock::time_point start, uint32_t limitMs) {
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
  return spent >= static_cast<int64_t>(limitMs) ? 1 : limitMs - static_cast<uint32_t>(spent);
}

int32_t RapiExchange(const RapiRequest& request, uint32_t timeoutMs, SocketHandle* socket,
                     uint32_t* payloadBytes) {
  *socket = INVALID_SOCKET_HANDLE;
  *payloadBytes = 0;
  std::vector<uint8_t> bytes;
  if (SerializeRapiRequest(request, &bytes) != RAPI_WIRE_OK) return RAPI_E_INVALIDARG;
  std::string host;
  uint16_t port = 0;
  if (!RapiHandheldEndpoint(&host, &port)) return RAPI_E_INVALIDARG;

  if (!socketLibraryReady()) return RAPI_E_UNREACHABLE;
  const auto start = std::chrono::steady_clock::now();
  ConnectFailure failure = ConnectFailure::None;
  const SocketHandle connection = SocketConnect(host, port, timeoutMs, &failure);
  if (connection == INVALID_SOCKET_HANDLE) return connectResult(failure);
  uint8_t header[RAPI_RESPONSE_HEADER_SIZE];
  int32_t result = 0;
  if (!SocketSendAll(connection, bytes.data(), bytes.size(), RapiMsLeft(start, timeoutMs)) ||
      !SocketReceiveAll(connection, header, sizeof(header), nullptr, RapiMsLeft(start, timeoutMs))) {
    SocketClose(connection);
    return RAPI_E_NO_ANSWER;
  }
  if (ParseRapiResponseHeader(header, &result, payloadBytes) != RAPI_WIRE_OK) {
    SocketClose(connection);
    return RAPI_E_PROTOCOL;
  }
  // From here on the connection may be a session's stream, whose reads wait
  // as long as the other end takes.
  SocketSetTimeouts(connection, 0, 0);
  *socket = connection;
  return result;
}
