// Winsock behind rapi/socket.h. Winsock's headers bring windows.h with them,
// which is why they stay in this file and socket_transfer.cpp.
#include "rapi/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

SOCKET native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// Winsock takes int counts; keep each call well inside that.
constexpr size_t MAX_CHUNK = 1u << 20;

// Waits until a non-blocking connect has finished; why it failed, or None.
ConnectFailure waitForConnect(SocketHandle socket, uint32_t timeoutMs) {
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(native(socket), &writable);
  FD_SET(native(socket), &failed);
  timeval limit{static_cast<long>(timeoutMs / 1000), static_cast<long>((timeoutMs % 1000) * 1000)};
  const int ready = select(0, nullptr, &writable, &failed, &limit);
  if (ready == 0) return ConnectFailure::TimedOut;
  if (ready > 0 && FD_ISSET(native(socket), &writable) != 0) return ConnectFailure::None;
  int error = 0;
  int length = sizeof(error);
  getsockopt(native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
  return error == WSAECONNREFUSED ? ConnectFailure::Refused : ConnectFailure::Other;
}

}  // namespace

SocketHandle SocketConnectOne(const addrinfo* address, uint32_t timeoutMs, ConnectFailure* why) {
  const SOCKET raw = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
  *why = ConnectFailure::Other;
  if (raw == INVALID_SOCKET) return INVALID_SOCKET_HANDLE;
  const SocketHandle socket = static_cast<SocketHandle>(raw);
  SocketSetBlocking(socket, false);
  const int started = ::connect(raw, address->ai_addr, static_cast<int>(address->ai_addrlen));
  if (started == 0) {
    *why = ConnectFailure::None;
  } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
    *why = waitForConnect(socket, timeoutMs);
  } else if (WSAGetLastError() == WSAECONNREFUSED) {
    *why = ConnectFailure::Refused;
  }
  if (*why != ConnectFailure::None) {
    SocketClose(socket);
    return INVALID_SOCKET_HANDLE;
  }
  SocketSetBlocking(socket, true);
  SocketSetNoDelay(socket);
  return socket;
}

bool SocketLibraryStart() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

int64_t SocketSendSome(SocketHandle socket, const void* buffer, size_t count) {
  const size_t chunk = count < MAX_CHUNK ? count : MAX_CHUNK;
  return ::send(native(socket), static_cast<const char*>(buffer), static_cast<int>(chunk), 0);
}

int64_t SocketReceiveSome(SocketHandle socket, void* buffer, size_t count) {
  const size_t chunk = count < MAX_CHUNK ? count : MAX_CHUNK;
  return ::recv(native(socket), static_cast<char*>(buffer), static_cast<int>(chunk), 0);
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
