#include "protocol/message_framing.h"

#include "protocol/byte_order.h"
#include "protocol/limits.h"

namespace {

// The stream's time-out for its next call: what is left of the deadline.
// False once nothing is left. Without a deadline, true and nothing changes.
bool giveTimeLeft(IRAPIStream* stream, const MessageDeadline* deadline) {
  if (deadline == nullptr) return true;
  const uint64_t now = deadline->nowMs(deadline->context);
  if (now >= deadline->atMs) return false;
  const uint64_t left = deadline->atMs - now;
  stream->SetRapiStat(RAPI_STREAM_TIMEOUT_READ,
                      left > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(left));
  return true;
}

// The whole count, however the stream hands it over: our stand-ins deliver
// all of it or fail, but a platform stream may succeed with fewer bytes (or
// with S_FALSE at its end). A success that moves nothing counts as the end,
// so a stream that never progresses cannot hold the reader forever.
bool readAll(IRAPIStream* stream, uint8_t* buffer, uint32_t count,
             const MessageDeadline* deadline) {
  for (uint32_t done = 0; done < count;) {
    uint32_t got = 0;
    if (!giveTimeLeft(stream, deadline)) return false;
    if (stream->Read(buffer + done, count - done, &got) < 0) return false;
    if (got == 0 || got > count - done) return false;
    done += got;
  }
  return true;
}

}  // namespace

int32_t WriteMessage(IRAPIStream* stream, const uint8_t* body, uint32_t length,
                     const MessageDeadline* deadline) {
  return WriteMessage(stream, nullptr, 0, body, length, deadline);
}

int32_t WriteMessage(IRAPIStream* stream, const uint8_t* head, uint32_t headLength,
                     const uint8_t* payload, uint32_t payloadLength,
                     const MessageDeadline* deadline) {
  uint8_t prefix[LENGTH_PREFIX_SIZE];
  writeU32le(prefix, headLength + payloadLength);
  uint32_t written = 0;
  if (!giveTimeLeft(stream, deadline)) return STREAM_E_FAIL;
  int32_t result = stream->Write(prefix, LENGTH_PREFIX_SIZE, &written);
  // Each later write goes out even after a failure (a peer that has read the
  // length expects the rest after it), unless the deadline has passed.
  if (headLength > 0) {
    if (!giveTimeLeft(stream, deadline)) return STREAM_E_FAIL;
    const int32_t headResult = stream->Write(head, headLength, &written);
    if (result >= 0 && headResult < 0) result = headResult;
  }
  if (!giveTimeLeft(stream, deadline)) return STREAM_E_FAIL;
  const int32_t payloadResult = stream->Write(payload, payloadLength, &written);
  if (result >= 0 && payloadResult < 0) result = payloadResult;
  return result < 0 ? result : STREAM_OK;
}

int32_t ReadMessage(IRAPIStream* stream, uint8_t* buffer, uint32_t capacity, uint32_t* length,
                    const MessageDeadline* deadline) {
  uint8_t prefix[LENGTH_PREFIX_SIZE];
  *length = 0;
  if (!readAll(stream, prefix, LENGTH_PREFIX_SIZE, deadline)) return MESSAGE_PREFIX_FAILED;
  *length = readU32le(prefix);
  if (*length <= capacity) {
    if (!readAll(stream, buffer, *length, deadline)) return MESSAGE_BODY_FAILED;
    return MESSAGE_OK;
  }
  if (capacity == 0) return MESSAGE_BODY_FAILED;  // nothing to drain into: cannot stay in step
  for (uint32_t remaining = *length; remaining > 0;) {
    const uint32_t piece = remaining < capacity ? remaining : capacity;
    if (!readAll(stream, buffer, piece, deadline)) return MESSAGE_BODY_FAILED;
    remaining -= piece;
  }
  return MESSAGE_DROPPED;
}
