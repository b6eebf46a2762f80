#pragma once
// One request to the handheld host and the header of its response: the part
// that CeRapiInitEx's probe, CeRapiInvoke and the host queries share.
//
// Threads: any; nothing is shared but the endpoint, read once.
#include <chrono>
#include <cstdint>
#include <string>

#include "rapi/rapi_wire.h"
#include "rapi/socket_stream.h"

// Where the host is: 127.0.0.1:RAPI_DEFAULT_PORT, or KESTRANE_HANDHELD. False
// for a bad KESTRANE_HANDHELD, which is reported on stderr the first time.
bool RapiHandheldEndpoint(std::string* host, uint16_t* port);

// What is left of a time limit that began at `start`; at least 1 ms, as 0
// means no limit to the calls that take it.
uint32_t RapiMsLeft(std::chrono::steady_clock::time_point start, uint32_t limitMs);

// Connects, sends the request and reads the response header, all within
// timeoutMs. Returns the host's result, or a negative HRESULT of this
// layer when it could not be had: RAPI_E_CONNECTION (refused),
// RAPI_E_NO_ANSWER, RAPI_E_UNKNOWN_HOST, RAPI_E_UNREACHABLE, RAPI_E_PROTOCOL.
// When the host answered, *socket is the open connection, positioned at the
// payload (*payloadBytes long), with its time-outs removed; the caller closes
// it. Otherwise *socket is INVALID_SOCKET_HANDLE.
int32_t RapiExchange(const RapiRequest& request, uint32_t timeoutMs, SocketHandle* socket,
                     uint32_t* payloadBytes);
