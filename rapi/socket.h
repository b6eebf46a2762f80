#pragma once
// TCP sockets for the remote-API stand-in: one set of functions, in
// socket.cpp, with what POSIX and Winsock do differently in socket_posix.cpp
// and socket_win32.cpp.
//
// Threads: any. The caller owns each handle and closes it once.
#include <cstddef>
#include <cstdint>
#include <string>

// Wide enough for a POSIX descriptor and for a Winsock SOCKET.
using SocketHandle = intptr_t;
constexpr SocketHandle INVALID_SOCKET_HANDLE = -1;

// Winsock needs starting once per process before the first socket (it is
// never stopped: process exit cleans up); POSIX needs nothing.
bool SocketLibraryStart();

// Why SocketConnect failed.
enum class ConnectFailure : uint8_t { None, Refused, TimedOut, UnknownHost, Other };

// Connects to host:port within timeoutMs (name or numeric address), with
// TCP_NODELAY on. INVALID_SOCKET_HANDLE on failure, and *why says why.
SocketHandle SocketConnect(const std::string& host, uint16_t port, uint32_t timeoutMs,
                           ConnectFailure* why = nullptr);

// Blocking transfer of the whole count. False when the peer has gone, the
// time limit struck, or another error happened. Never raises SIGPIPE.
// `limitMs` bounds the whole transfer, however the peer hands the bytes over
// (a peer sending a byte a second is cut off all the same); it works through
// the socket's own time-outs, which it leaves at what was left of the limit.
// 0: only the time-outs set with SocketSetTimeouts, which bound each piece.
bool SocketSendAll(SocketHandle socket, const void* buffer, size_t count, uint32_t limitMs = 0);
bool SocketReceiveAll(SocketHandle socket, void* buffer, size_t count, size_t* received = nullptr,
                      uint32_t limitMs = 0);

// Per-call time-outs for blocking receive and send; 0 removes them.
void SocketSetTimeouts(SocketHandle socket, uint32_t receiveMs, uint32_t sendMs);
void SocketSetBlocking(SocketHandle socket, bool blocking);
void SocketSetNoDelay(SocketHandle socket);
// Ends both directions, so that a blocked receive on another thread returns.
void SocketShutdown(SocketHandle socket);
void SocketClose(SocketHandle socket);
