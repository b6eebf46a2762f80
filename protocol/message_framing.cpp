#include "protocol/message_framing.h"

#include "protocol/byte_order.h"
#include "protocol/limits.h"

namespace {

// The whole count, however the stream hands it over: our stand-ins deliver
// all of it or fail, but a platform stream may succeed with fewer bytes (or
// with S_FALSE at its end). A success that moves nothing counts as the end,
// so a stream that never progresses cannot hold the reader forever.
bool readAll(IRAPIStream* stream, uint8_t* buffer, uint32_t count) {
  for (uint32_t done = 0; done < count;) {
    uint32_t got = 0;
    if (stream->Read(buffer + done, count - done, &got) < 0) return false;
    if (got == 0 || got > count - done) return false;
    done += got;
  }
  return true;
}

}  // namespace

int32_t WriteMessage(IRAPIStream* stream, const uint8_t* body, uint32_t length) {
  return WriteMessage(stream, nullptr, 0, body, length);
}

int32_t WriteMessage(IRAPIStream* stream, const uint8_t* head, uint32_t headLength,
                     const uint8_t* payload, uint32_t payloadLength) {
  uint8_t prefix[LENGTH_PREFIX_SIZE];
  writeU32le(prefix, headLength + payloadLength);
  uint32_t written = 0;
  int32_t result = stream->Write(prefix, LENGTH_PREFIX_SIZE, &written);
  // Each later write goes out even after a failure: a peer that has read the
  // length expects the rest after it.
  if (headLength > 0) {
    const int32_t headResult = stream->Write(head, headLength, &written);
    if (result >= 0 && headResult < 0) result = headResult;
  }
  const int32_t payloadResult = stream->Write(payload, payloadLength, &written);
  if (result >= 0 && payloadResult < 0) result = payloadResult;
  return result < 0 ? result : STREAM_OK;
}

int32_t ReadMessage(IRAPIStream* stream, uint8_t* buffer, uint32_t capacity, uint32_t* length) {
  uint8_t prefix[LENGTH_PREFIX_SIZE];
  *length = 0;
  if (!readAll(stream, prefix, LENGTH_PREFIX_SIZE)) return MESSAGE_PREFIX_FAILED;
  *length = readU32le(prefix);
  if (*length <= capacity) {
    if (!readAll(stream, buffer, *length)) return MESSAGE_BODY_FAILED;
    return MESSAGE_OK;
  }
  if (capacity == 0) return MESSAGE_BODY_FAILED;  // nothing to drain into: cannot stay in step
  for (uint32_t remaining = *length; remaining > 0;) {
    const uint32_t piece = remaining < capacity ? remaining : capacity;
    if (!readAll(stream, buffer, piece)) return MESSAGE_BODY_FAILED;
    remaining -= piece;
  }
  return MESSAGE_DROPPED;
}
