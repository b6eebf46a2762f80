#include "protocol/message_framing.h"

#include "protocol/byte_order.h"
#include "protocol/limits.h"

int32_t WriteMessage(IRAPIStream* stream, const uint8_t* body, uint32_t length) {
  uint8_t prefix[LENGTH_PREFIX_SIZE];
  writeU32le(prefix, length);
  uint32_t written = 0;
  const int32_t prefixResult = stream->Write(prefix, LENGTH_PREFIX_SIZE, &written);
  const int32_t bodyResult = stream->Write(body, length, &written);
  return prefixResult < 0 ? prefixResult : (bodyResult < 0 ? bodyResult : STREAM_OK);
}

int32_t ReadMessage(IRAPIStream* stream, uint8_t* buffer, uint32_t capacity, uint32_t* length) {
  uint8_t prefix[LENGTH_PREFIX_SIZE];
  uint32_t got = 0;
  *length = 0;
  if (stream->Read(prefix, LENGTH_PREFIX_SIZE, &got) < 0) return MESSAGE_PREFIX_FAILED;
  *length = readU32le(prefix);
  if (*length <= capacity) {
    if (*length > 0 && stream->Read(buffer, *length, &got) < 0) return MESSAGE_BODY_FAILED;
    return MESSAGE_OK;
  }
  if (capacity == 0) return MESSAGE_BODY_FAILED;  // nothing to drain into: cannot stay in step
  for (uint32_t remaining = *length; remaining > 0;) {
    const uint32_t piece = remaining < capacity ? remaining : capacity;
    if (stream->Read(buffer, piece, &got) < 0) return MESSAGE_BODY_FAILED;
    remaining -= piece;
  }
  return MESSAGE_DROPPED;
}
