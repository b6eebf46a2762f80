#include "rapi/host_query.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/host_port.h"
#include "rapi/client_request.h"

namespace {

int32_t fetch(uint16_t type, std::vector<uint8_t>* payload, uint32_t timeoutMs) {
  RapiRequest request;
  request.type = type;
  SocketHandle socket = INVALID_SOCKET_HANDLE;
  uint32_t payloadBytes = 0;
  const auto start = std::chrono::steady_clock::now();
  const int32_t result = RapiExchange(request, timeoutMs, &socket, &payloadBytes);
  if (socket == INVALID_SOCKET_HANDLE) return result;
  payload->assign(payloadBytes, 0);
  const bool complete =
      payloadBytes == 0 || SocketReceiveAll(socket, payload->data(), payloadBytes, nullptr,
                                            RapiMsLeft(start, timeoutMs));
  SocketClose(socket);
  if (result != 0) return result;
  return complete ? RAPI_S_OK : RAPI_E_PROTOCOL;
}

}  // namespace

int32_t RapiFetchTrueScreen(std::vector<uint8_t>* pixels, uint32_t timeoutMs) {
  return fetch(RAPI_REQUEST_SCREEN, pixels, timeoutMs);
}

int32_t RapiPingHost(uint32_t timeoutMs) {
  std::vector<uint8_t> payload;
  return fetch(RAPI_REQUEST_PING, &payload, timeoutMs);
}

int32_t RapiFetchHostStatus(std::string* text, uint32_t timeoutMs) {
  std::vector<uint8_t> payload;
  const int32_t result = fetch(RAPI_REQUEST_STATUS, &payload, timeoutMs);
  text->assign(payload.begin(), payload.end());
  return result;
}

std::string RapiReachFailureText(int32_t result) {
  switch (result) {
    case RAPI_E_CONNECTION: return "refused";
    case RAPI_E_NO_ANSWER: return "no answer";
    case RAPI_E_UNKNOWN_HOST: return "no such host";
    case RAPI_E_UNREACHABLE: return "unreachable";
    case RAPI_E_PROTOCOL: return "answers, but not as a handheld host";
    default: {
      char code[32];
      std::snprintf(code, sizeof code, "failed (0x%08X)", static_cast<uint32_t>(result));
      return code;
    }
  }
}

bool RapiStatusValue(const std::string& text, const std::string& key, int64_t* value) {
  const std::string prefix = key + "=";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, prefix.size(), prefix) == 0) {
      const std::string number = text.substr(start + prefix.size(), end - start - prefix.size());
      return ParseWholeNumber(number, INT64_MIN, INT64_MAX, value);
    }
    start = end + 1;
  }
  return false;
}
