#pragma once
// The one framing of every message on the stream, in both directions: the
// body's length as 4 bytes little-endian, then the body. The agent reads
// commands and the viewer reads replies with ReadMessage; every message is
// written with WriteMessage (a frame reply in its header-plus-payload form).
//
// Who calls it: whoever owns the stream at that end (the viewer's GUI thread,
// the agent's worker thread). Nothing here allocates; the caller owns the
// buffers and keeps its stream reference.
#include <cstdint>

#include "protocol/rapi_stream.h"

// What a ReadMessage came to.
constexpr int32_t MESSAGE_OK = 0;             // the whole body is in the buffer
constexpr int32_t MESSAGE_DROPPED = 1;        // longer than the buffer: read through and dropped
constexpr int32_t MESSAGE_PREFIX_FAILED = -1; // the length could not be read; the stream is gone
constexpr int32_t MESSAGE_BODY_FAILED = -2;   // the body could not be read; the stream is gone

// A time limit for one whole message, not for each piece of it: before each
// Read or Write the stream is given what is left as its time-out
// (RAPI_STREAM_TIMEOUT_READ; our stand-ins apply it to the whole call, writes
// included), and once nothing is left the message fails. `nowMs` is the
// caller's clock, so that tests can run it.
struct MessageDeadline {
  uint64_t (*nowMs)(void* context);
  void* context;
  uint64_t atMs;
};

// The length, then the body: two writes, in that order. STREAM_OK, or the
// first failing write's result (the second is still attempted, as a peer that
// reads the length expects the body after it).
// With a deadline, the second is skipped once it has passed.
int32_t WriteMessage(IRAPIStream* stream, const uint8_t* body, uint32_t length,
                     const MessageDeadline* deadline = nullptr);

// One message whose body is a head and a payload held apart (a frame reply's
// header and its code stream): the length of both, the head, then the payload,
// so neither is copied next to the other. An empty head is not written; the
// payload always is, as in the form above. Same result and deadline as above.
int32_t WriteMessage(IRAPIStream* stream, const uint8_t* head, uint32_t headLength,
                     const uint8_t* payload, uint32_t payloadLength,
                     const MessageDeadline* deadline = nullptr);

// Reads one message into `buffer` of `capacity` bytes; *length gets the
// body's length as sent. Reads that deliver part of what was asked are
// continued until the count is complete. A body larger than the buffer is read through a
// buffer-full at a time and dropped (MESSAGE_DROPPED; the buffer then holds
// its tail), so the next message still starts in step.
// With a deadline, the whole message must arrive before it.
int32_t ReadMessage(IRAPIStream* stream, uint8_t* buffer, uint32_t capacity, uint32_t* length,
                    const MessageDeadline* deadline = nullptr);
