#include "agent/screen_encoder.h"

#include <cstring>

#include "agent/agent_memory.h"
#include "agent/agent_state.h"
#include "agent/delta_image.h"
#include "agent/lzw_encoder.h"
#include "codec/codec_image.h"
#include "protocol/byte_order.h"

namespace {

void writeReply(IRAPIStream* stream, const FrameUpdateHeader& header, const uint8_t* payload,
                uint32_t payloadBytes) {
  uint8_t prefix[LENGTH_PREFIX_SIZE];
  uint8_t headerBytes[FRAME_UPDATE_HEADER_SIZE];
  writeU32le(prefix, FRAME_UPDATE_HEADER_SIZE + payloadBytes);
  SerializeFrameUpdateHeader(header, headerBytes);
  uint32_t written = 0;
  stream->Write(prefix, LENGTH_PREFIX_SIZE, &written);
  stream->Write(headerBytes, FRAME_UPDATE_HEADER_SIZE, &written);
  stream->Write(payload != nullptr ? payload : headerBytes, payloadBytes, &written);
}

bool canServe(const AgentState& state, ColorMode mode) {
  return state.previousFrame != nullptr && state.frameBuffer != nullptr &&
         (mode == ColorMode::High || state.colorTable != nullptr);
}

// The full box did not fit one reply. Sends the top band of it instead and
// leaves the rest pending: the delta goes back to the plain temporal
// difference, a band of rows from the top of the box is coded on its own (its
// last row carries its untransformed difference, as the viewer undoes the
// vertical pass from zero below it), and previousFrame takes back its old
// rows below the band, so the next requests carry them. Bands shrink until
// one fits; if none does, nothing is sent and all of the change stays pending.
int32_t encodeTopBand(uint8_t* delta, uint8_t* previousFrame, ColorMode mode, uint8_t* payload,
                      int32_t rowsCoded, FrameUpdateHeader* header) {
  const DeltaLayout& layout = DeltaLayoutFor(mode);
  const int32_t top = header->top;
  const int32_t bottom = header->bottom;
  UndoTransformRows(delta, layout, 0, bottom);
  // Rows at and above the box differ, if at all, by what its top row does,
  // so a band down to top + 1 always carries part of the change. A band
  // ends above the box's last row: the whole box did not fit.
  const int32_t smallestLast = top + 1;
  // The encoder's count of leading rows that fit predicts the band; one row
  // less leaves room for the band's own last row, which differs from the box's.
  int32_t bandRows = rowsCoded > 1 ? rowsCoded - 1 : (bottom - top + 1) / 2;
  while (smallestLast < bottom) {
    int32_t last = top + bandRows - 1;
    if (last > bottom - 1) last = bottom - 1;
    if (last < smallestLast) last = smallestLast;
    FrameUpdateHeader band = TransformRows(delta, layout, top, last);
    const int32_t n = band.top >= 0
                          ? EncodeRegion(delta, mode, &band, payload, MAX_PAYLOAD_BYTES, nullptr)
                          : -1;
    if (n >= 0) {
      RestorePreviousRows(previousFrame, delta, layout, last + 1, bottom);
      *header = band;
      return n;
    }
    UndoTransformRows(delta, layout, top, last);
    if (last == smallestLast) break;
    bandRows = (last - top + 1) / 2;
  }
  RestorePreviousRows(previousFrame, delta, layout, 0, bottom);
  *header = FrameUpdateHeader{};
  return 0;
}

// Captures, codes and fills the header; returns the payload length.
int32_t encodeChanges(AgentState& state, ColorMode mode, uint8_t* delta, uint8_t* payload,
                      FrameUpdateHeader* header) {
  const ChangedRows changed =
      mode == ColorMode::High
          ? CaptureHigh(state.frameBuffer, state.previousFrame, delta)
          : CaptureLow(state.frameBuffer, state.colorTable, state.previousFrame, delta);
  // Rows of zero difference with a zero row below stay zero through the
  // spatial passes, so only the rows from the one above the first change
  // down to the last change need them (the row below that is zero).
  if (changed.first < 0) return 0;
  const int32_t first = changed.first > 0 ? changed.first - 1 : 0;
  *header = TransformRows(delta, DeltaLayoutFor(mode), first, changed.last);
  int32_t rowsCoded = -1;
  const int32_t n = EncodeRegion(delta, mode, header, payload, MAX_PAYLOAD_BYTES, &rowsCoded);
  if (n >= 0) return n;
  return encodeTopBand(delta, state.previousFrame, mode, payload, rowsCoded, header);
}

}  // namespace

int32_t EncodeRegion(uint8_t* deltaBuffer, ColorMode mode, FrameUpdateHeader* box,
                     uint8_t* payload, uint32_t capacity, int32_t* rowsCoded) {
  const bool high = mode == ColorMode::High;
  const int32_t bitsPerPixel = high ? 8 : 4;
  const int32_t rowBytes = static_cast<int32_t>(high ? HIGH_ROW_BYTES : LOW_ROW_BYTES);
  const int32_t fullWidth = high ? 2 * SCREEN_WIDTH : SCREEN_WIDTH;
  const int32_t height = box->bottom - box->top + 1;
  uint8_t* firstRow = deltaBuffer + rowBytes * box->top;
  int32_t width = (box->right - box->left + 1) * (high ? 2 : 1);
  uint8_t* rowCopy = nullptr;
  if (width != fullWidth) {
    rowCopy = AgentAllocate(static_cast<uint32_t>((width + 4) * height));
    if (rowCopy == nullptr) {
      box->left = 0;
      box->right = SCREEN_WIDTH - 1;
      width = fullWidth;
    }
  }
  CodecImage image;
  image.width = width;
  image.height = height;
  image.bitsPerPixel = bitsPerPixel;
  image.buffer = firstRow;
  if (rowCopy != nullptr) {
    const int32_t stride = RowStride(width, bitsPerPixel);
    const int32_t start = high ? 2 * box->left : box->left / 2;
    const int32_t bytes = RowBytes(width, bitsPerPixel);
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(rowCopy + stride * y, firstRow + rowBytes * y + start, bytes);
    }
    image.buffer = rowCopy;
  }
  const CodeFlavour flavour = high ? CodeFlavour::High : CodeFlavour::Low;
  int32_t rowsThatFit = -1;
  const int32_t result = LzwEncode(image, flavour, payload, capacity, &rowsThatFit);
  AgentRelease(rowCopy);
  if (rowsCoded != nullptr) *rowsCoded = result == LZW_OUTPUT_FULL ? rowsThatFit : -1;
  if (result != LZW_OK || image.streamSize < 0 || static_cast<uint32_t>(image.streamSize) > capacity) {
    return -1;
  }
  return image.streamSize;
}

void SendFrameUpdate(IRAPIStream* stream, ColorMode mode) {
  AgentState& state = LibraryState();
  FrameUpdateHeader header;
  if (!canServe(state, mode)) {
    writeReply(stream, header, nullptr, 0);
    return;
  }
  // Both buffers are obtained before the capture touches previousFrame, so a
  // request that cannot be served leaves it as it was.
  uint8_t* delta = AgentAllocate(SCREEN_BYTES);
  uint8_t* payload = AgentAllocateFixed(REPLY_BUFFER_SIZE);
  int32_t n = 0;
  if (delta != nullptr && payload != nullptr) n = encodeChanges(state, mode, delta, payload, &header);
  writeReply(stream, header, payload, static_cast<uint32_t>(n));
  AgentRelease(delta);
  AgentReleaseFixed(payload);
}
