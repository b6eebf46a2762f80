#pragma once
// The desktop side of the remote API, as the viewer and kestrane-cli call it.
// The calls go to the installed entry points (below): by default this
// library's TCP stand-in, which reaches the handheld host over loopback; the
// port can be changed with the environment variable KESTRANE_HANDHELD ("PORT"
// or "HOST:PORT"), read by this layer alone. One TCP connection per invoked
// stream.
//
// Threads: CeRapiInitEx starts one background thread that keeps trying to
// reach the host until it answers or CeRapiUninit is called. Everything else
// runs on the caller's thread.
#include <cstdint>
#include <string>

#include "protocol/rapi_stream.h"
#include "rapi/rapi_results.h"

constexpr uint16_t RAPI_DEFAULT_PORT = 9710;

struct RAPIINIT {
  uint32_t cbSize;      // sizeof(RAPIINIT)
  void* heRapiInit;     // event signalled once the host has answered (a Win32 event on Windows)
  int32_t hrRapiInit;   // the outcome, valid once the event is signalled; negative: failed
};

int32_t CeRapiInitEx(RAPIINIT* init);
// Stream mode when `stream` is given: the export runs on the handheld and this
// returns at once with the stream connected to the one the export received.
int32_t CeRapiInvoke(const wchar_t* dllPath, const wchar_t* functionName, uint32_t inputSize,
                     const uint8_t* input, uint32_t* outputSize, uint8_t** output,
                     IRAPIStream** stream, uint32_t reserved);
int32_t CeRapiFreeBuffer(void* buffer);
int32_t CeRapiUninit();

// Bounds every later read and write on the streams the TCP stand-in's
// CeRapiInvoke hands out (the platform's rapi.dll has no such setting): a
// Read or Write call that takes longer than timeoutMs in all fails. It is
// the streams' first read time-out (RAPI_STREAM_TIMEOUT_READ), which their
// user may change. Shorter than 10 s, it also bounds the invoke itself.
// 0, the default, lets a stream wait as long as the other end takes.
// Not part of the remote API: kestrane-cli sets it from --timeout, the
// viewer to its reply limit. Any thread.
void RapiSetStreamTimeout(uint32_t timeoutMs);

// Makes this thread's remote-API calls (and the probe CeRapiInitEx starts
// from it) go to `address` ("PORT" or "HOST:PORT", checked by the caller)
// instead of KESTRANE_HANDHELD's, and gives the thread a start-up state of
// its own: a gateway holds one session per handheld, each on its own thread.
// Empty: back to the process's setting. Not part of the remote API; the TCP
// stand-in's alone.
void RapiUseHandheldOnThisThread(const std::string& address);
// What RapiUseHandheldOnThisThread set on this thread; empty when nothing.
const std::string& RapiHandheldOnThisThread();

// Waits for heRapiInit for at most timeoutMs; true when it was signalled. On
// Windows this is WaitForSingleObject; it lets portable callers wait too.
bool RapiWaitForInit(const RAPIINIT& init, uint32_t timeoutMs);

using RapiInvokeFunction = int32_t (*)(const wchar_t*, const wchar_t*, uint32_t, const uint8_t*,
                                       uint32_t*, uint8_t**, IRAPIStream**, uint32_t);
using RapiFreeBufferFunction = int32_t (*)(void*);

// Who answers the four calls above: the TCP stand-in of this library unless
// a caller installs another set first (the Windows viewer does when it binds
// to the platform's rapi.dll). Install once, before CeRapiInitEx, on the
// thread that then makes the calls; `name` is for debug output.
struct RapiEntryPoints {
  int32_t (*initEx)(RAPIINIT* init);
  RapiInvokeFunction invoke;
  RapiFreeBufferFunction freeBuffer;
  int32_t (*uninit)();
  const char* name;
};
RapiEntryPoints RapiStandInEntryPoints();
void RapiUseEntryPoints(const RapiEntryPoints& entries);
