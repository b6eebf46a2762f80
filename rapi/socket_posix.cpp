// POSIX sockets behind rapi/socket.h.
#include "rapi/socket.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

int native(SocketHandle socket) { return static_cast<int>(socket); }

// Keep each call's count well inside an int, as the Winsock twin must.
constexpr size_t MAX_CHUNK = 1u << 20;

// Waits until a non-blocking connect has finished; its error (0: connected),
// or ETIMEDOUT.
int waitForConnect(SocketHandle socket, uint32_t timeoutMs) {
  pollfd entry{native(socket), POLLOUT, 0};
  int ready = 0;
  do {
    ready = poll(&entry, 1, static_cast<int>(timeoutMs));
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return ETIMEDOUT;
  if (ready < 0) return errno;
  int error = 0;
  socklen_t length = sizeof(error);
  if (getsockopt(native(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

ConnectFailure failureFor(int error) {
  switch (error) {
    case 0: return ConnectFailure::None;
    case ECONNREFUSED: return ConnectFailure::Refused;
    case ETIMEDOUT: return ConnectFailure::TimedOut;
    default: return ConnectFailure::Other;
  }
}

}  // namespace

SocketHandle SocketConnectOne(const addrinfo* address, uint32_t timeoutMs, ConnectFailure* why) {
  const int raw = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
  *why = ConnectFailure::Other;
  if (raw < 0) return INVALID_SOCKET_HANDLE;
  const SocketHandle socket = static_cast<SocketHandle>(raw);
  SocketSetBlocking(socket, false);
  const int started = ::connect(raw, address->ai_addr, address->ai_addrlen);
  const int error = started == 0 ? 0 : errno == EINPROGRESS ? waitForConnect(socket, timeoutMs) : errno;
  *why = failureFor(error);
  if (error != 0) {
    SocketClose(socket);
    return INVALID_SOCKET_HANDLE;
  }
  SocketSetBlocking(socket, true);
  SocketSetNoDelay(socket);
  return socket;
}

bool SocketLibraryStart() { return true; }

int64_t SocketSendSome(SocketHandle socket, const void* buffer, size_t count) {
  const size_t chunk = count < MAX_CHUNK ? count : MAX_CHUNK;
  ssize_t sent = 0;
  do {
    sent = ::send(native(socket), buffer, chunk, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

int64_t SocketReceiveSome(SocketHandle socket, void* buffer, size_t count) {
  const size_t chunk = count < MAX_CHUNK ? count : MAX_CHUNK;
  ssize_t got = 0;
  do {
    got = ::recv(native(socket), buffer, chunk, 0);
  } while (got < 0 && errno == EINTR);
  return got;
}

void SocketSetTimeouts(SocketHandle socket, uint32_t receiveMs, uint32_t sendMs) {
  const timeval receive{static_cast<time_t>(receiveMs / 1000),
                        static_cast<suseconds_t>((receiveMs % 1000) * 1000)};
  const timeval send{static_cast<time_t>(sendMs / 1000),
                     static_cast<suseconds_t>((sendMs % 1000) * 1000)};
  setsockopt(native(socket), SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof(receive));
  setsockopt(native(socket), SOL_SOCKET, SO_SNDTIMEO, &send, sizeof(send));
}

void SocketSetBlocking(SocketHandle socket, bool blocking) {
  const int flags = fcntl(native(socket), F_GETFL, 0);
  if (flags < 0) return;
  fcntl(native(socket), F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

void SocketSetNoDelay(SocketHandle socket) {
  const int on = 1;
  setsockopt(native(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

void SocketShutdown(SocketHandle socket) { shutdown(native(socket), SHUT_RDWR); }

void SocketClose(SocketHandle socket) {
  if (socket != INVALID_SOCKET_HANDLE) close(native(socket));
}
