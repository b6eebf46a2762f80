// What rapi/socket.h does the same on every platform: resolving and trying
// each address, and the whole-count transfers, over each platform's
// one-connection, one-send and one-receive calls.
#include "rapi/socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Runs `step` until `count` bytes have moved. With a limit, each call gets
// what is left of it as the socket's time-out, so the limit holds for the
// whole transfer and not for each piece.
template <typename Step>
bool transferAll(SocketHandle socket, size_t count, uint32_t limitMs, size_t* moved, Step step) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  size_t done = 0;
  bool complete = true;
  while (done < count) {
    if (limitMs > 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {  // 0 would mean no time-out at all
        complete = false;
        break;
      }
      SocketSetTimeouts(socket, static_cast<uint32_t>(left), static_cast<uint32_t>(left));
    }
    const int64_t got = step(done, count - done);
    if (got <= 0) {
      complete = false;
      break;
    }
    done += static_cast<size_t>(got);
  }
  if (moved != nullptr) *moved = done;
  return complete;
}

}  // namespace

SocketHandle SocketConnect(const std::string& host, uint16_t port, uint32_t timeoutMs,
                           ConnectFailure* why) {
  ConnectFailure failure = ConnectFailure::UnknownHost;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  SocketHandle socket = INVALID_SOCKET_HANDLE;
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) {
    for (const addrinfo* address = found; address != nullptr && socket == INVALID_SOCKET_HANDLE;
         address = address->ai_next) {
      socket = SocketConnectOne(address, timeoutMs, &failure);
    }
    freeaddrinfo(found);
  }
  if (why != nullptr) *why = failure;
  return socket;
}

bool SocketSendAll(SocketHandle socket, const void* buffer, size_t count, uint32_t limitMs) {
  const char* bytes = static_cast<const char*>(buffer);
  return transferAll(socket, count, limitMs, nullptr, [&](size_t done, size_t left) {
    return SocketSendSome(socket, bytes + done, left);
  });
}

bool SocketReceiveAll(SocketHandle socket, void* buffer, size_t count, size_t* received,
                      uint32_t limitMs) {
  char* bytes = static_cast<char*>(buffer);
  return transferAll(socket, count, limitMs, received, [&](size_t done, size_t left) {
    return SocketReceiveSome(socket, bytes + done, left);
  });
}
