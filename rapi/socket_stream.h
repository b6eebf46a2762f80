#pragma once
// The IRAPIStream both ends of the remote-API stand-in use over a connected
// socket (the sockets themselves: rapi/socket.h).
//
// Threads: the functions may be called from any thread. A stream has one user
// per end (see protocol/rapi_stream.h); the only call another thread may make
// on it is AbortSocketStream, through the control handle.
// Time limits: the read time-out (SetRapiStat with RAPI_STREAM_TIMEOUT_READ)
// bounds each Read and each Write as a whole, however slowly the peer moves
// the bytes; 0, the default, lets them wait as long as the peer takes.
// Memory: CreateSocketStream takes the socket. The stream is COM-counted and
// starts with the creator's one reference; the last Release closes the
// socket and frees the object.
#include <cstdint>
#include <memory>

#include "protocol/rapi_stream.h"
#include "rapi/socket.h"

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
