// Winsock behind rapi/socket.h. Winsock's headers bring windows.h with them,
// which is why they stay in this one file.
#include "rapi/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

SOCKET native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// Winsock takes int counts; keep each call well inside that.
constexpr size_t MAX_CHUNK = 1u << 20;

// Waits until a non-blocking connect has finished; true when it succeeded.
bool waitForConnect(SocketHandle socket, uint32_t timeoutMs) {
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(native(socket), &writable);
  FD_SET(native(socket), &failed);
  timeval limit{static_cast<long>(timeoutMs / 1000), static_cast<long>((timeoutMs % 1000) * 1000)};
  if (select(0, nullptr, &writable, &failed, &limit) <= 0) return false;
  return FD_ISSET(native(socket), &writable) != 0;
}

SocketHandle connectOne(const addrinfo* address, uint32_t timeoutMs) {
  const SOCKET raw = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
  if (raw == INVALID_SOCKET) return INVALID_SOCKET_HANDLE;
  const SocketHandle socket = static_cast<SocketHandle>(raw);
  SocketSetBlocking(socket, false);
  const int started = ::connect(raw, address->ai_addr, static_cast<int>(address->ai_addrlen));
  const bool connected =
      started == 0 || (WSAGetLastError() == WSAEWOULDBLOCK && waitForConnect(socket, timeoutMs));
  if (!connected) {
    SocketClose(socket);
    return INVALID_SOCKET_HANDLE;
  }
  SocketSetBlocking(socket, true);
  SocketSetNoDelay(socket);
  return socket;
}

}  // namespace

bool SocketLibraryStart() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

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
    const int sent = ::send(native(socket), cursor, static_cast<int>(chunk), 0);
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
    const size_t chunk = left < MAX_CHUNK ? left : MAX_CHUNK;
    const int got = ::recv(native(socket), cursor + done, static_cast<int>(chunk), 0);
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
  const DWORD receive = receiveMs;
  const DWORD send = sendMs;
  setsockopt(native(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receive),
             sizeof(receive));
  setsockopt(native(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&send),
             sizeof(send));
}

void SocketSetBlocking(SocketHandle socket, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  ioctlsocket(native(socket), FIONBIO, &nonBlocking);
}

void SocketSetNoDelay(SocketHandle socket) {
  const int on = 1;
  setsockopt(native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
             sizeof(on));
}

void SocketShutdown(SocketHandle socket) { shutdown(native(socket), SD_BOTH); }

void SocketClose(SocketHandle socket) {
  if (socket != INVALID_SOCKET_HANDLE) closesocket(native(socket));
}
