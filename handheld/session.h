#pragma once
// Invocations of the handheld's libraries: the host's side of CeRapiInvoke.
// An invocation resolves the library path in the device root, loads the
// library (once), finds the export and, when no session runs, claims the one
// session; the export then runs on a thread of its own with the stream, and
// the session ends when it returns. The export is given a stream reference
// of its own to release; the host holds another across the call and, when the
// export returns, closes the connection and releases every reference left.
//
// Results (sent back to CeRapiInvoke): 0; 2 (RAPI_ERROR_FILE_NOT_FOUND) when
// the path names no file; RAPI_E_ACCESSDENIED when it is no plain handheld
// path or leads outside the root; 1064 (RAPI_ERROR_EXCEPTION_IN_SERVICE) when
// the library can't be loaded or its DllMain refuses to attach; 120
// (RAPI_ERROR_CALL_NOT_IMPLEMENTED) when the export is missing; RAPI_E_BUSY
// while another session runs.
//
// Threads: PrepareInvocation and StartSession on the server's thread, the
// rest from main; the export on the session's thread.
#include <cstdint>
#include <string>

#include "rapi/rapi_wire.h"
#include "rapi/socket_stream.h"

// The device root's real path; set once before the server starts.
void SessionsUseDeviceRoot(const std::string& root);

int32_t PrepareInvocation(const RapiRequest& request);
// After PrepareInvocation returned 0: runs the export with the stream over socket.
void StartSession(SocketHandle socket);

// At shutdown: cuts a running session's stream, so that the export's reads
// fail and it returns; then waits up to timeoutMs for it. False when it did
// not return in time (its thread is then left to the process's end).
bool EndSessions(uint32_t timeoutMs);

struct SessionCounts {
  uint32_t started = 0;
  uint32_t ended = 0;
  bool running = false;
};
SessionCounts SessionCountsNow();
