#pragma once
// The viewer's end of the link to the agent: invokes the agent in stream mode
// and frames messages as a 4-byte little-endian length and the body.
//
// Only the viewer's GUI thread (or the CLI's one thread) calls it; the
// viewer's reconnect worker only opens a DeviceLink of its own and hands the
// stream over. While no stream is held (Absent) every operation but open
// does nothing.
#include <cstdint>

#include "protocol/command_packet.h"
#include "protocol/message_framing.h"
#include "protocol/rapi_stream.h"
#include "rapi/rapi_client.h"

// Milliseconds of a monotonic clock: DeviceLink's default.
uint64_t SteadyClockMs(void* context);

struct DeviceLink {
  IRAPIStream* stream = nullptr;          // the viewer's one reference, released by close()
  // The remote API's calls; the Windows viewer points them at the platform's
  // rapi.dll when it binds to it (viewer/win32/rapi_binding.h).
  RapiInvokeFunction invoke = CeRapiInvoke;
  RapiFreeBufferFunction freeBuffer = CeRapiFreeBuffer;
  bool broken = false;                    // a read or write failed since open
  // How long one message may take, each way: a reply that has not arrived
  // whole within it (however it trickles in), or a command not written
  // within it, fails and breaks the link. 0: as long as the stream takes.
  uint32_t timeLimitMs = 0;
  // The clock the limit is measured on (milliseconds); tests give their own.
  uint64_t (*nowMs)(void* context) = SteadyClockMs;
  void* clockContext = nullptr;

  // The invoke's own result (rapi/rapi_results.h): 0 when the agent runs on
  // the stream, RAPI_E_FAIL when a success came back without a stream. Test
  // it with RapiInvokeFailed: three positive Win32 errors are failures too. A
  // stream that came back stays in the link whatever the result.
  int32_t open();
  // One message: the length, then the body, as two writes.
  void send(const uint8_t* body, uint32_t length);
  // One reply into the caller's REPLY_BUFFER_SIZE buffer. *length gets the
  // body length, or 0 when nothing usable came: a failed read, a body over
  // RECEIVE_LIMIT, or one over the buffer (read and dropped, so the stream
  // stays in step). Without a stream *length is left as it was. *announced,
  // when given, gets the length the reply's prefix gave (0 after a failed read).
  void receive(uint8_t* buffer, uint32_t* length, uint32_t* announced = nullptr);
  // Sends CMD_QUIT and releases the stream; a second close does nothing.
  void close();
  // Sends the command code alone as a one-byte message.
  void sendCode(uint8_t code);
  // Sends the whole 9-byte packet as one message.
  void sendPacket(const CommandPacket& packet);
};

// The agent's library on the handheld and its export.
extern const wchar_t* const AGENT_LIBRARY_PATH;
extern const wchar_t* const AGENT_EXPORT_NAME;
