#include "rapi/host_query.h"

#include <cstdlib>

#include "rapi/client_request.h"

namespace {

constexpr uint32_t QUERY_TIMEOUT_MS = 5000;

int32_t fetch(uint16_t type, std::vector<uint8_t>* payload) {
  RapiRequest request;
  request.type = type;
  SocketHandle socket = INVALID_SOCKET_HANDLE;
  uint32_t payloadBytes = 0;
  const int32_t result = RapiExchange(request, QUERY_TIMEOUT_MS, &socket, &payloadBytes);
  if (socket == INVALID_SOCKET_HANDLE) return result;
  payload->assign(payloadBytes, 0);
  SocketSetTimeouts(socket, QUERY_TIMEOUT_MS, QUERY_TIMEOUT_MS);
  const bool complete = payloadBytes == 0 || SocketReceiveAll(socket, payload->data(), payloadBytes);
  SocketClose(socket);
  if (result != 0) return result;
  return complete ? RAPI_S_OK : RAPI_E_PROTOCOL;
}

}  // namespace

int32_t RapiFetchTrueScreen(std::vector<uint8_t>* pixels) {
  return fetch(RAPI_REQUEST_SCREEN, pixels);
}

int32_t RapiFetchHostStatus(std::string* text) {
  std::vector<uint8_t> payload;
  const int32_t result = fetch(RAPI_REQUEST_STATUS, &payload);
  text->assign(payload.begin(), payload.end());
  return result;
}

bool RapiStatusValue(const std::string& text, const std::string& key, int64_t* value) {
  const std::string prefix = key + "=";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, prefix.size(), prefix) == 0) {
      const std::string number = text.substr(start + prefix.size(), end - start - prefix.size());
      char* stop = nullptr;
      const long long parsed = std::strtoll(number.c_str(), &stop, 10);
      if (number.empty() || *stop != '\0') return false;
      *value = parsed;
      return true;
    }
    start = end + 1;
  }
  return false;
}
