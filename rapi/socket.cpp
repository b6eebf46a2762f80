// What rapi/socket.h does the same on every platform: resolving and trying
// each address with a bounded connect, the sends and receives and the
// whole-count transfers over them. What differs (error codes, the
// non-blocking switch, time-outs, close, start-up) is in socket_posix.cpp and
// socket_win32.cpp, behind socket_platform.h.
#include "rapi/socket.h"

#include <chrono>

#include "rapi/socket_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keep each call's count well inside an int, as Winsock needs.
constexpr size_t MAX_CHUNK = 1u << 20;

ConnectFailure failureFor(int error) {
  if (error == 0) return ConnectFailure::None;
  if (error == SOCKET_ERROR_REFUSED) return ConnectFailure::Refused;
  if (error == SOCKET_ERROR_TIMED_OUT) return ConnectFailure::TimedOut;
  return ConnectFailure::Other;
}

// One connection attempt to one resolved address, within timeoutMs.
SocketHandle connectOne(const addrinfo* address, uint32_t timeoutMs, ConnectFailure* why) {
  const NativeSocket raw = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
  *why = ConnectFailure::Other;
  if (raw == NATIVE_INVALID_SOCKET) return INVALID_SOCKET_HANDLE;
  const SocketHandle socket = static_cast<SocketHandle>(raw);
  SocketSetBlocking(socket, false);
  const int started =
      ::connect(raw, address->ai_addr, static_cast<SocketAddressLength>(address->ai_addrlen));
  const int answer = started == 0 ? 0 : SocketLastError();
  const int error = SocketConnectUnderWay(answer) ? SocketWaitForConnect(socket, timeoutMs) : answer;
  *why = failureFor(error);
  if (error != 0) {
    SocketClose(socket);
    return INVALID_SOCKET_HANDLE;
  }
  SocketSetBlocking(socket, true);
  SocketSetNoDelay(socket);
  return socket;
}

// One send or receive call of at most `count` bytes (interrupted calls are
// retried): the bytes moved, 0 when the peer has closed (receive), -1 on an
// error or time-out.
int64_t sendSome(SocketHandle socket, const void* buffer, size_t count) {
  const size_t chunk = count < MAX_CHUNK ? count : MAX_CHUNK;
  int64_t sent = 0;
  do {
    sent = ::send(NativeSocketOf(socket), static_cast<const char*>(buffer),
                  static_cast<SocketIoCount>(chunk), SOCKET_SEND_FLAGS);
  } while (sent < 0 && SocketLastError() == SOCKET_ERROR_INTERRUPTED);
  return sent;
}

int64_t receiveSome(SocketHandle socket, void* buffer, size_t count) {
  const size_t chunk = count < MAX_CHUNK ? count : MAX_CHUNK;
  int64_t got = 0;
  do {
    got = ::recv(NativeSocketOf(socket), static_cast<char*>(buffer),
                 static_cast<SocketIoCount>(chunk), 0);
  } while (got < 0 && SocketLastError() == SOCKET_ERROR_INTERRUPTED);
  return got;
}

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
      socket = connectOne(address, timeoutMs, &failure);
    }
    freeaddrinfo(found);
  }
  if (why != nullptr) *why = failure;
  return socket;
}

bool SocketSendAll(SocketHandle socket, const void* buffer, size_t count, uint32_t limitMs) {
  const char* bytes = static_cast<const char*>(buffer);
  return transferAll(socket, count, limitMs, nullptr, [&](size_t done, size_t left) {
    return sendSome(socket, bytes + done, left);
  });
}

bool SocketReceiveAll(SocketHandle socket, void* buffer, size_t count, size_t* received,
                      uint32_t limitMs) {
  char* bytes = static_cast<char*>(buffer);
  return transferAll(socket, count, limitMs, received, [&](size_t done, size_t left) {
    return receiveSome(socket, bytes + done, left);
  });
}

void SocketSetNoDelay(SocketHandle socket) {
  const int on = 1;
  setsockopt(NativeSocketOf(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
             sizeof(on));
}

void SocketShutdown(SocketHandle socket) { shutdown(NativeSocketOf(socket), SOCKET_SHUT_BOTH); }
