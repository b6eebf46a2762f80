// Winsock behind rapi/socket.h: what it does differently from POSIX sockets.
#include "rapi/socket_platform.h"

int SocketLastError() { return WSAGetLastError(); }

// Winsock's answer for a non-blocking connect still in progress, where POSIX systems give
// EINPROGRESS.
bool SocketConnectUnderWay(int error) { return error == WSAEWOULDBLOCK; }

// Returns 0 once a non-blocking connect is through, else an error code. Winsock signals success in
// the write set and failure in the exception set, so both are watched.
int SocketWaitForConnect(SocketHandle socket, uint32_t timeoutMs) {
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(NativeSocketOf(socket), &writable);
  FD_SET(NativeSocketOf(socket), &failed);
  // 2500 ms becomes 2 s and 500000 microseconds.
  timeval limit{static_cast<long>(timeoutMs / 1000), static_cast<long>((timeoutMs % 1000) * 1000)};
  const int ready = select(0, nullptr, &writable, &failed, &limit);
  if (ready == 0) return WSAETIMEDOUT;
  if (ready < 0) return WSAGetLastError();
  if (FD_ISSET(NativeSocketOf(socket), &writable) != 0) return 0;
  int error = 0;
  int length = sizeof(error);
  getsockopt(NativeSocketOf(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
  return error != 0 ? error : WSAENOTCONN;  // failed, and Winsock kept the reason
}

bool SocketLibraryStart() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

// Winsock takes each limit as a DWORD of milliseconds, not as a timeval; 0 means no time-out.
void SocketSetTimeouts(SocketHandle socket, uint32_t receiveMs, uint32_t sendMs) {
  const DWORD receive = receiveMs;
  const DWORD send = sendMs;
  setsockopt(NativeSocketOf(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receive),
             sizeof(receive));
  setsockopt(NativeSocketOf(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&send),
             sizeof(send));
}

void SocketSetBlocking(SocketHandle socket, bool blocking) {
  // FIONBIO switches non-blocking mode on, so the flag is the reverse of the parameter.
  u_long nonBlocking = blocking ? 0 : 1;
  ioctlsocket(NativeSocketOf(socket), FIONBIO, &nonBlocking);
}

void SocketClose(SocketHandle socket) {
  if (socket != INVALID_SOCKET_HANDLE) closesocket(NativeSocketOf(socket));
}
