#pragma once
// TCP sockets for the remote-API stand-in, POSIX and Winsock behind one set
// of functions, and the IRAPIStream both ends use over a connected socket.
//
// Threads: the functions may be called from any thread. A stream has one user
// per end (see protocol/rapi_stream.h); the only call another thread may make
// on it is AbortSocketStream, through the control handle.
// Memory: CreateSocketStream takes the socket. The stream is COM-counted and
// starts with the creator's one reference; the last Release closes the
// socket and frees the object.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "protocol/rapi_stream.h"

// Wide enough for a POSIX descriptor and for a Winsock SOCKET.
using SocketHandle = intptr_t;
constexpr SocketHandle INVALID_SOCKET_HANDLE = -1;

// Winsock needs starting once per user; POSIX needs nothing. Pair every
// successful start with one stop.
bool SocketLibraryStart();
void SocketLibraryStop();

// Connects to host:port within timeoutMs (name or numeric address), with
// TCP_NODELAY on. INVALID_SOCKET_HANDLE on failure.
SocketHandle SocketConnect(const std::string& host, uint16_t port, uint32_t timeoutMs);

// Blocking transfer of the whole count. False when the peer has gone, the
// socket's time-out struck, or another error happened. Never raises SIGPIPE.
bool SocketSendAll(SocketHandle socket, const void* buffer, size_t count);
bool SocketReceiveAll(SocketHandle socket, void* buffer, size_t count, size_t* received = nullptr);

// Per-call time-outs for blocking receive and send; 0 removes them.
void SocketSetTimeouts(SocketHandle socket, uint32_t receiveMs, uint32_t sendMs);
void SocketSetBlocking(SocketHandle socket, bool blocking);
void SocketSetNoDelay(SocketHandle socket);
// Ends both directions, so that a blocked receive on another thread returns.
void SocketShutdown(SocketHandle socket);
void SocketClose(SocketHandle socket);

// Shared between a stream and whoever else may need to cut it off.
struct SocketStreamControl;

// The stream over a connected socket. When control is given, it receives a
// handle that stays valid after the stream has been released.
IRAPIStream* CreateSocketStream(SocketHandle socket,
                                std::shared_ptr<SocketStreamControl>* control = nullptr);
// Shuts the stream's socket down if the stream is still open: the user's
// pending and later reads and writes fail. The user still has to Release it.
void AbortSocketStream(const std::shared_ptr<SocketStreamControl>& control);
// Ends the connection whoever still holds the stream: shuts the socket down
// and closes its descriptor as soon as no Read or Write is inside it; every
// later call fails. The object itself lives until its last Release.
void DisconnectSocketStream(const std::shared_ptr<SocketStreamControl>& control);
