#pragma once
// What the POSIX sockets and Winsock differ in, for rapi/socket.cpp and the
// two platform files alone: the native handle, the error codes and the few
// calls spelled differently. Winsock's headers bring windows.h with them,
// which is why nothing else includes this header.
#include "rapi/socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

using NativeSocket = SOCKET;
using SocketIoCount = int;  // Winsock counts bytes in int
using SocketAddressLength = int;
constexpr NativeSocket NATIVE_INVALID_SOCKET = INVALID_SOCKET;
constexpr int SOCKET_SEND_FLAGS = 0;  // Windows raises no SIGPIPE
constexpr int SOCKET_SHUT_BOTH = SD_BOTH;
constexpr int SOCKET_ERROR_INTERRUPTED = WSAEINTR;
constexpr int SOCKET_ERROR_REFUSED = WSAECONNREFUSED;
constexpr int SOCKET_ERROR_TIMED_OUT = WSAETIMEDOUT;
#else
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

using NativeSocket = int;
using SocketIoCount = size_t;
using SocketAddressLength = socklen_t;
constexpr NativeSocket NATIVE_INVALID_SOCKET = -1;
constexpr int SOCKET_SEND_FLAGS = MSG_NOSIGNAL;  // a gone peer is an error, not a signal
constexpr int SOCKET_SHUT_BOTH = SHUT_RDWR;
constexpr int SOCKET_ERROR_INTERRUPTED = EINTR;
constexpr int SOCKET_ERROR_REFUSED = ECONNREFUSED;
constexpr int SOCKET_ERROR_TIMED_OUT = ETIMEDOUT;
#endif

inline NativeSocket NativeSocketOf(SocketHandle socket) { return static_cast<NativeSocket>(socket); }

// The calling thread's last socket error (errno, WSAGetLastError()).
int SocketLastError();

// Whether a non-blocking connect's first answer means it is under way.
bool SocketConnectUnderWay(int error);

// Waits until a non-blocking connect has finished: 0 when it connected,
// SOCKET_ERROR_TIMED_OUT, or the error it failed with.
int SocketWaitForConnect(SocketHandle socket, uint32_t timeoutMs);
