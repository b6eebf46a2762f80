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

// Waits until a non-blocking connect has finished; true when it succeeded.
bool waitForConnect(SocketHandle socket, uint32_t timeoutMs) {
  pollfd entry{native(socket), POLLOUT, 0};
  int ready = 0;
  do {
    ready = poll(&entry, 1, static_cast<int>(timeoutMs));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  int error = 0;
  socklen_t length = sizeof(error);
  if (getsockopt(native(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
  return error == 0;
}

SocketHandle connectOne(const addrinfo* address, uint32_t timeoutMs) {
  const int raw = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
  if (raw < 0) return INVALID_SOCKET_HANDLE;
  const SocketHandle socket = static_cast<SocketHandle>(raw);
  SocketSetBlocking(socket, false);
  const int started = ::connect(raw, address->ai_addr, address->ai_addrlen);
  const bool connected = started == 0 || (errno == EINPROGRESS && waitForConnect(socket, timeoutMs));
  if (!connected) {
    SocketClose(socket);
    return INVALID_SOCKET_HANDLE;
  }
  SocketSetBlocking(socket, true);
  SocketSetNoDelay(socket);
  return socket;
}

}  // namespace

bool SocketLibraryStart() { return true; }

SocketHandle SocketConnect(const std::string& host, uint16_t port, uint32_t timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return INVALID_SOCKET_HANDLE;
  SocketHandle socket = INVALID_SOCKET_HANDLE;
  for (const addrinfo* address = found; address != nullptr && socket == INVALID_SOCKET_HANDLE;
       address = address->ai_next) {
    socket = connectOne(address, timeoutMs);
  }
  freeaddrinfo(found);
  return socket;
}

bool SocketSendAll(SocketHandle socket, const void* buffer, size_t count) {
  const char* cursor = static_cast<const char*>(buffer);
  while (count > 0) {
    const size_t chunk = count < MAX_CHUNK ? count : MAX_CHUNK;
    const ssize_t sent = ::send(native(socket), cursor, chunk, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    cursor += sent;
    count -= static_cast<size_t>(sent);
  }
  return true;
}

bool SocketReceiveAll(SocketHandle socket, void* buffer, size_t count, size_t* received) {
  char* cursor = static_cast<char*>(buffer);
  size_t done = 0;
  bool complete = true;
  while (done < count) {
    const size_t left = count - done;
    const ssize_t got = ::recv(native(socket), cursor + done, left < MAX_CHUNK ? left : MAX_CHUNK, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      complete = false;
      break;
    }
    done += static_cast<size_t>(got);
  }
  if (received != nullptr) *received = done;
  return complete;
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
