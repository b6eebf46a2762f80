// POSIX sockets behind rapi/socket.h: what they do differently from Winsock.
#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include "rapi/socket_platform.h"

// Ask right after the failing call, since a later library call may overwrite errno.
int SocketLastError() { return errno; }

bool SocketConnectUnderWay(int error) { return error == EINPROGRESS; }

// A connect that has ended, well or badly, makes the socket ready in poll, so readiness alone
// proves nothing; SO_ERROR then tells which it was, with 0 for connected.
int SocketWaitForConnect(SocketHandle socket, uint32_t timeoutMs) {
  pollfd entry{NativeSocketOf(socket), POLLOUT, 0};
  int ready = 0;
  do {
    ready = poll(&entry, 1, static_cast<int>(timeoutMs));
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return ETIMEDOUT;
  if (ready < 0) return errno;
  int error = 0;
  socklen_t length = sizeof(error);
  if (getsockopt(NativeSocketOf(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

bool SocketLibraryStart() { return true; }

void SocketSetTimeouts(SocketHandle socket, uint32_t receiveMs, uint32_t sendMs) {
  // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us. A timeval
  // of all zeros means no time-out, which is how 0 removes one.
  const timeval receive{static_cast<time_t>(receiveMs / 1000),
                        static_cast<suseconds_t>((receiveMs % 1000) * 1000)};
  const timeval send{static_cast<time_t>(sendMs / 1000),
                     static_cast<suseconds_t>((sendMs % 1000) * 1000)};
  setsockopt(NativeSocketOf(socket), SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof(receive));
  setsockopt(NativeSocketOf(socket), SOL_SOCKET, SO_SNDTIMEO, &send, sizeof(send));
}

void SocketSetBlocking(SocketHandle socket, bool blocking) {
  // The current flags are read first so that only O_NONBLOCK changes.
  const int flags = fcntl(NativeSocketOf(socket), F_GETFL, 0);
  if (flags < 0) return;
  fcntl(NativeSocketOf(socket), F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

void SocketClose(SocketHandle socket) {
  if (socket != INVALID_SOCKET_HANDLE) close(NativeSocketOf(socket));
}
