#include "agent/screen_encoder.h"

#include <cstring>

#include "agent/agent_memory.h"
#include "agent/agent_state.h"
#include "agent/delta_image.h"
#include "agent/lzw_encoder.h"
#include "codec/codec_image.h"
#include "protocol/message_framing.h"

namespace {

// A failed write needs no handling here: the next read of a command fails
// too, and that ends the session.
void writeReply(IRAPIStream* stream, const FrameUpdateHeader& header, const uint8_t* payload,
                uint32_t payloadBytes) {
  uint8_t headerBytes[FRAME_UPDATE_HEADER_SIZE];
  SerializeFrameUpdateHeader(header, headerBytes);
  WriteMessage(stream, headerBytes, FRAME_UPDATE_HEADER_SIZE,
               payload != nullptr ? payload : headerBytes, payloadBytes);
}

bool canServe(const AgentState& state, ColorMode mode) {
  return state.previousFrame != nullptr && state.frameBuffer != nullptr &&
         (mode == ColorMode::High || state.colorTable != nullptr);
}

// The rows of the region as the encoder reads them: in place for a full-width
// box, otherwise cut out into a row copy.
struct RegionRows {
  uint8_t* delta;
  uint8_t* rowCopy;
  int32_t rowBytes;  // of the delta image
  int32_t start;     // byte of the box's left edge within a delta row
  int32_t width;     // symbols a row
  int32_t copyStride;
  int32_t copyBytes;
};

const uint8_t* RegionRow(const RegionRows& rows, int32_t top, int32_t y) {
  const uint8_t* source = rows.delta + rows.rowBytes * (top + y);
  if (rows.rowCopy == nullptr) return source;
  uint8_t* copy = rows.rowCopy + rows.copyStride * y;
  std::memcpy(copy, source + rows.start, static_cast<size_t>(rows.copyBytes));
  return copy;
}

// Row `last` becomes the band's last row: the rows below it go back to their
// temporal difference and are held back for a later request, and `last`
// itself is transformed as if a zero row followed, which is how the viewer
// undoes the vertical pass below the box.
void EndBandAt(uint8_t* delta, uint8_t* previousFrame, const DeltaLayout& layout, int32_t last,
               int32_t bottom) {
  UndoTransformRows(delta, layout, last, bottom);
  HoldBackRows(previousFrame, delta, layout, last + 1, bottom);
  TransformRows(delta, layout, last, last);
}

// Captures, codes and fills the header; returns the payload length.
int32_t encodeChanges(AgentState& state, ColorMode mode, int32_t firstChanged, uint8_t* delta,
                      uint8_t* payload, FrameUpdateHeader* header) {
  const DeltaLayout& layout = DeltaLayoutFor(mode);
  const ChangedRows changed =
      mode == ColorMode::High
          ? CaptureHigh(state.frameBuffer, state.panel, state.previousFrame, delta, firstChanged)
          : CaptureLow(state.frameBuffer, state.panel, state.colorTable, state.previousFrame, delta,
                       firstChanged);
  if (changed.first < 0) {
    state.splitResumeRow = -1;
    return 0;
  }
  // A reply cut short before this one left the rows below its end pending:
  // they go first, and the rows above wait for the next request, so that a
  // screen changing faster than it can be sent still reaches every row.
  int32_t from = changed.first;
  const int32_t resume = state.splitResumeRow;
  if (resume > changed.first && resume <= changed.last) {
    HoldBackRows(state.previousFrame, delta, layout, changed.first, resume - 1);
    from = resume;
  }
  // Rows of zero difference with a zero row below stay zero through the
  // spatial passes, so only the rows from the one above the first change
  // down to the last change need them (the row below that is zero).
  const int32_t first = from > 0 ? from - 1 : 0;
  *header = TransformRows(delta, layout, first, changed.last);
  const int32_t n = EncodeRegion(delta, state.previousFrame, mode, header, payload, MAX_PAYLOAD_BYTES);
  if (n < 0) {
    // Nothing goes out: all of the change stays pending.
    UndoTransformRows(delta, layout, first, header->bottom);
    HoldBackRows(state.previousFrame, delta, layout, first, header->bottom);
    *header = FrameUpdateHeader{};
    return 0;
  }
  state.splitResumeRow = header->bottom < changed.last ? header->bottom + 1 : -1;
  return n;
}

}  // namespace

int32_t EncodeRegion(uint8_t* deltaBuffer, uint8_t* previousFrame, ColorMode mode,
                     FrameUpdateHeader* box, uint8_t* payload, uint32_t capacity) {
  const bool high = mode == ColorMode::High;
  const int32_t bitsPerPixel = high ? 8 : 4;
  const int32_t fullWidth = high ? 2 * SCREEN_WIDTH : SCREEN_WIDTH;
  const int32_t height = box->bottom - box->top + 1;
  RegionRows rows{deltaBuffer, nullptr, static_cast<int32_t>(DeltaLayoutFor(mode).rowBytes), 0,
                  (box->right - box->left + 1) * (high ? 2 : 1), 0, 0};
  if (rows.width != fullWidth) {
    rows.rowCopy = AgentAllocate(static_cast<uint32_t>((rows.width + 4) * height));
    if (rows.rowCopy == nullptr) {
      box->left = 0;
      box->right = SCREEN_WIDTH - 1;
      rows.width = fullWidth;
    }
    rows.start = high ? 2 * box->left : box->left / 2;
    rows.copyStride = RowStride(rows.width, bitsPerPixel);
    rows.copyBytes = RowBytes(rows.width, bitsPerPixel);
  }
  const CodeFlavour flavour = high ? CodeFlavour::High : CodeFlavour::Low;
  // A box whose worst stream fits is coded whole. Otherwise each row is coded
  // once, in order, and the band ends at the first row after which the next
  // row, coded as the band's last, might no longer fit: one row's worst
  // stream is known, so the box is never coded past what is sent.
  const uint64_t rowBound = LzwEncodeBound(rows.width, 1, flavour);
  const bool mayOverflow = LzwEncodeBound(rows.width, height, flavour) > capacity;
  LzwRowEncoder encoder;
  int32_t result = LzwBeginRows(&encoder, flavour, rows.width, payload, capacity);
  for (int32_t y = 0; y < height && result == LZW_OK; ++y) {
    const bool lastOfBox = y == height - 1;
    const bool endsBand = !lastOfBox && mayOverflow && LzwBytesIfEnded(encoder) + 2 * rowBound > capacity;
    if (endsBand) {
      EndBandAt(deltaBuffer, previousFrame, DeltaLayoutFor(mode), box->top + y, box->bottom);
      box->bottom = box->top + y;
    }
    result = LzwAddRows(&encoder, RegionRow(rows, box->top, y), 0, 1);
    if (endsBand) break;
  }
  int32_t streamSize = -1;
  if (result == LZW_OK) result = LzwEndRows(&encoder, &streamSize);
  LzwReleaseRows(&encoder);
  AgentRelease(rows.rowCopy);
  return result == LZW_OK ? streamSize : -1;
}

void SendFrameUpdate(IRAPIStream* stream, ColorMode mode) {
  AgentState& state = LibraryState();
  FrameUpdateHeader header;
  if (!canServe(state, mode)) {
    writeReply(stream, header, nullptr, 0);
    return;
  }
  // An unchanged screen, the most common request, is answered without the
  // delta buffer (a screen's worth of pages to obtain and give back).
  const int32_t firstChanged =
      FirstChangedRow(state.frameBuffer, state.panel, state.colorTable, mode, state.previousFrame);
  if (firstChanged < 0) {
    state.splitResumeRow = -1;
    writeReply(stream, header, nullptr, 0);
    return;
  }
  // Both buffers are obtained before the capture touches previousFrame, so a
  // request that cannot be served leaves it as it was.
  uint8_t* delta = AgentAllocate(SCREEN_BYTES);
  uint8_t* payload = AgentAllocateFixed(REPLY_BUFFER_SIZE);
  int32_t n = 0;
  if (delta != nullptr && payload != nullptr) n = encodeChanges(state, mode, firstChanged, delta, payload, &header);
  writeReply(stream, header, payload, static_cast<uint32_t>(n));
  AgentRelease(delta);
  AgentReleaseFixed(payload);
}
