/*
 * Moves the changed area's bounds to and from 16 little-endian bytes and checks them separately;
 * parsing itself rejects nothing.
 */
#include "protocol/frame_update.h"

#include "protocol/byte_order.h"
#include "protocol/limits.h"

void SerializeFrameUpdateHeader(const FrameUpdateHeader& header,
                                uint8_t out[FRAME_UPDATE_HEADER_SIZE]) {
  writeI32le(out + 0, header.left);
  writeI32le(out + 4, header.right);
  writeI32le(out + 8, header.top);
  writeI32le(out + 12, header.bottom);
}

FrameUpdateHeader ParseFrameUpdateHeader(const uint8_t bytes[FRAME_UPDATE_HEADER_SIZE]) {
  FrameUpdateHeader header;
  header.left = readI32le(bytes + 0);
  header.right = readI32le(bytes + 4);
  header.top = readI32le(bytes + 8);
  header.bottom = readI32le(bytes + 12);
  return header;
}

// The full screen is 0 to 239 by 0 to 319. One row is enough, but the narrowest area is two
// columns. The all -1 header of an unchanged screen fails here.
bool IsValidChangedRect(const FrameUpdateHeader& h) {
  return h.left >= 0 && h.left < h.right && h.right < SCREEN_WIDTH && (h.left % 2) == 0 &&
         (h.right % 2) == 1 && h.top >= 0 && h.top <= h.bottom && h.bottom < SCREEN_HEIGHT;
}
