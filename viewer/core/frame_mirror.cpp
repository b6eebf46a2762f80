#include "viewer/core/frame_mirror.h"

#include <cstring>

#include "codec/code_stream.h"
#include "codec/codec_image.h"
#include "codec/delta_words.h"
#include "viewer/core/block.h"
#include "viewer/core/lzw_decoder.h"

// The passes work on 64-bit words whose lowest bits hold the leftmost pixel:
// the agent's pixels arrive low byte first, and the display pixels are in the
// machine's order, which is little-endian on every desktop this runs on.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the reconstruction passes assume a little-endian machine"
#endif

namespace {

struct ModeLayout {
  uint32_t rowBytes;
  uint32_t imageBytes;
  int32_t bitsPerPixel;
  int32_t fullWidth;  // symbols in a full-width row
  CodeFlavour flavour;
};

constexpr ModeLayout HIGH = {HIGH_ROW_BYTES, SCREEN_BYTES, 8, 2 * SCREEN_WIDTH, CodeFlavour::High};
constexpr ModeLayout LOW = {LOW_ROW_BYTES, LOW_IMAGE_BYTES, 4, SCREEN_WIDTH, CodeFlavour::Low};

const ModeLayout& layoutFor(ColorMode mode) { return mode == ColorMode::High ? HIGH : LOW; }

// One pass from the bottom row up: each row's horizontal pass is undone
// (right to left, every unit the XOR of itself and all units to its right),
// then XORed with the already restored row below, which undoes the vertical
// pass (the two passes commute). The restored difference goes into the
// screen copy and the screen copy into the display pixels.
template <uint32_t UnitBits>
void undoPassesAndApply(FrameMirror* mirror, uint32_t rowBytes, uint8_t* display) {
  constexpr uint64_t UNIT_MASK = (uint64_t{1} << UnitBits) - 1;
  constexpr uint64_t SPREAD = UnitBits == 16 ? 0x0001000100010001ull : 0x0101010101010101ull;
  const uint32_t words = rowBytes / 8;
  uint8_t* screen = mirror->screenCopy;
  for (int32_t r = SCREEN_HEIGHT - 1; r >= 0; --r) {
    const uint32_t rowStart = rowBytes * static_cast<uint32_t>(r);
    uint8_t* row = mirror->decodeBuffer + rowStart;
    // The row below the last is all zero.
    const bool hasBelow = r < SCREEN_HEIGHT - 1;
    uint64_t carry = 0;
    for (uint32_t i = words; i-- > 0;) {
      const uint32_t at = rowStart + 8 * i;
      uint64_t value = suffixXor<UnitBits>(load64(row + 8 * i)) ^ (carry * SPREAD);
      carry = value & UNIT_MASK;
      if (hasBelow) value ^= load64(row + rowBytes + 8 * i);
      store64(row + 8 * i, value);
      const uint64_t pixels = load64(screen + at) ^ value;
      store64(screen + at, pixels);
      // The display pixels are the screen's own, in either mode.
      if (display != nullptr) store64(display + at, pixels);
    }
  }
}

}  // namespace

int32_t CreateFrameMirror(FrameMirror* mirror) {
  mirror->screenCopy = BlockAllocate(SCREEN_BYTES);
  mirror->decodeBuffer = BlockAllocate(SCREEN_BYTES);
  mirror->replyBuffer = BlockAllocate(REPLY_BUFFER_SIZE);
  if (mirror->screenCopy != nullptr && mirror->decodeBuffer != nullptr &&
      mirror->replyBuffer != nullptr) {
    return 1;
  }
  ReleaseFrameMirror(mirror);
  return 0;
}

void ReleaseFrameMirror(FrameMirror* mirror) {
  BlockRelease(mirror->screenCopy);
  BlockRelease(mirror->decodeBuffer);
  BlockRelease(mirror->replyBuffer);
  mirror->screenCopy = nullptr;
  mirror->decodeBuffer = nullptr;
  mirror->replyBuffer = nullptr;
}

void ClearScreenCopy(FrameMirror* mirror) {
  if (mirror->screenCopy != nullptr) std::memset(mirror->screenCopy, 0, SCREEN_BYTES);
  if (mirror->highColorPixels != nullptr) std::memset(mirror->highColorPixels, 0, SCREEN_BYTES);
  if (mirror->lowColorPixels != nullptr) std::memset(mirror->lowColorPixels, 0, LOW_IMAGE_BYTES);
}

int32_t DecodeRegion(const uint8_t* payload, uint32_t payloadLength, uint8_t* destination,
                     int32_t left, int32_t right, int32_t top, int32_t bottom, ColorMode mode) {
  const ModeLayout& layout = layoutFor(mode);
  const bool high = mode == ColorMode::High;
  CodecImage image;
  image.streamSize = payloadLength > INT32_MAX ? INT32_MAX : static_cast<int32_t>(payloadLength);
  image.width = (right - left + 1) * (high ? 2 : 1);
  image.height = bottom - top + 1;
  image.bitsPerPixel = layout.bitsPerPixel;
  // The decoder only reads the stream; the descriptor's field is shared with the encoder.
  image.buffer = const_cast<uint8_t*>(payload);
  if (image.width == layout.fullWidth) return LzwDecode(destination, image, layout.flavour);

  const int32_t stride = RowStride(image.width, image.bitsPerPixel);
  const int32_t bytes = RowBytes(image.width, image.bitsPerPixel);
  uint8_t* rows = BlockAllocate(static_cast<size_t>(image.width + 4) * image.height);
  if (rows == nullptr) return LZW_NO_MEMORY;
  const int32_t result = LzwDecode(rows, image, layout.flavour);
  const int32_t start = high ? 2 * left : left / 2;
  for (int32_t y = 0; y < image.height; ++y) {
    std::memcpy(destination + layout.rowBytes * y + start, rows + stride * y, bytes);
  }
  BlockRelease(rows);
  return result;
}

FrameReplyResult ApplyFrameReply(FrameMirror* mirror, ColorMode mode, const uint8_t* body,
                                 uint32_t length) {
  FrameReplyResult result;
  if (mirror->decodeBuffer == nullptr || mirror->screenCopy == nullptr) {
    result.outcome = FRAME_NO_BUFFERS;
    return result;
  }
  if (length <= FRAME_UPDATE_HEADER_SIZE) return result;
  result.rect = ParseFrameUpdateHeader(body);
  if (!IsValidChangedRect(result.rect)) {
    result.outcome = FRAME_BAD_RECTANGLE;
    return result;
  }
  const ModeLayout& layout = layoutFor(mode);
  std::memset(mirror->decodeBuffer, 0, layout.imageBytes);
  result.decodeResult =
      DecodeRegion(body + FRAME_UPDATE_HEADER_SIZE, length - FRAME_UPDATE_HEADER_SIZE,
                   mirror->decodeBuffer + layout.rowBytes * result.rect.top, result.rect.left,
                   result.rect.right, result.rect.top, result.rect.bottom, mode);
  if (mode == ColorMode::High) {
    undoPassesAndApply<16>(mirror, layout.rowBytes, reinterpret_cast<uint8_t*>(mirror->highColorPixels));
  } else {
    undoPassesAndApply<8>(mirror, layout.rowBytes, mirror->lowColorPixels);
  }
  result.outcome = FRAME_APPLIED;
  return result;
}
