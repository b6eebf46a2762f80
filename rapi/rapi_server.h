#pragma once
// The handheld side of the remote-API stand-in: listens for the client's
// requests (rapi_wire.h), answers pings and queries, and hands an accepted
// stream-mode invocation to the host, whose export then owns the connection.
// POSIX only.
//
// Threads: the server runs its own thread, which calls every handler; one
// request is dealt with at a time. A client that sends nothing, or something
// that is not a request, is dropped after requestTimeoutMs (or at once),
// without holding up anyone else.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rapi/rapi_wire.h"
#include "rapi/socket_stream.h"

struct RapiServerConfig {
  std::string listenAddress = "127.0.0.1";  // numeric IPv4 or IPv6 address
  uint16_t port = 9710;                     // 0: any free port
  uint32_t requestTimeoutMs = 2000;         // for the request, and for sending a response
  size_t maxPendingConnections = 16;        // connections still sending their request
};

struct RapiServerHandlers {
  // A stream-mode invocation: 0 when the export can be started (the host has
  // then claimed its one session), else the result to send back.
  std::function<int32_t(const RapiRequest& request)> prepareInvoke;
  // After a 0 from prepareInvoke has been sent: the connection, now the
  // stream (blocking, no time-outs). The host owns it from here on.
  std::function<void(SocketHandle socket)> startSession;
  // A screen or status request: its result and payload.
  std::function<int32_t(uint16_t type, std::vector<uint8_t>* payload)> query;
};

struct RapiServer;

// Binds and listens, then serves on a thread of its own. nullptr and a
// one-line reason in *error when the address can't be had.
RapiServer* RapiServerStart(const RapiServerConfig& config, RapiServerHandlers handlers,
                            std::string* error);
// The port actually listened on (the chosen one for port 0).
uint16_t RapiServerPort(const RapiServer* server);
// Stops accepting, drops connections still in their request, joins the
// thread and frees the server. Sessions already handed over are not touched.
void RapiServerStop(RapiServer* server);
