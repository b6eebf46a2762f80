#pragma once
// The full-screen passes behind a frame request: capture with the temporal
// XOR, the two spatial XOR passes with the bounding box of what is left, and
// their inverse, which the fallback to a smaller update needs.
//
// Called on the worker thread only, by the screen encoder. All buffers belong
// to the caller: `delta` and `previousFrame` are screen-sized, laid out as
// rows of `rowBytes` (High: 240 RGB565 values, Low: 240 4-bit indices packed
// two a byte, left pixel in the high nibble).
#include <cstdint>

#include "protocol/frame_update.h"
#include "protocol/limits.h"

// The frame buffer's layout as the display reports it: pixel (x, y) is at
// frameBuffer + right x + down y bytes, frameBuffer being the top-left pixel.
// The handheld's own panel has each screen column as one 640-byte line with
// the rows at descending addresses (right 640, down -2). Both steps are even,
// so every pixel shares the top-left pixel's alignment.
struct PanelSteps {
  int32_t right = 0;
  int32_t down = 0;
};

struct DeltaLayout {
  uint32_t rowBytes;        // 480 High, 120 Low
  uint32_t rowWords;        // DeltaWords a row (see codec/delta_words.h)
  uint32_t unitBits;        // the horizontal pass works on 16-bit pixels (High) or bytes (Low)
  uint32_t columnUnitBytes; // a column pair is a 32-bit word (High) or a byte (Low)
};

const DeltaLayout& DeltaLayoutFor(ColorMode mode);

// The first and last rows whose temporal difference is not zero; both -1
// when the screen did not change.
struct ChangedRows {
  int32_t first = -1;
  int32_t last = -1;
};

// The first row of the screen that differs from previousFrame, -1 when none
// does; stores nothing, so an unchanged screen needs no delta buffer.
// `colorTable` is read in Low only.
int32_t FirstChangedRow(const uint8_t* frameBuffer, const PanelSteps& panel, const uint8_t* colorTable,
                        ColorMode mode, const uint8_t* previousFrame);

// Reads the pixels of rows fromRow on (those above are known unchanged) and
// stores the new screen in `previousFrame` and new XOR previous in `delta`,
// there for rows first - 1 (when there is one) to last only: the other rows
// are unchanged and nothing reads their delta.
ChangedRows CaptureHigh(const uint8_t* frameBuffer, const PanelSteps& panel, uint8_t* previousFrame,
                        uint8_t* delta, int32_t fromRow);
ChangedRows CaptureLow(const uint8_t* frameBuffer, const PanelSteps& panel, const uint8_t* colorTable,
                       uint8_t* previousFrame, uint8_t* delta, int32_t fromRow);

// Rows first..last of `image`: each row XOR the row below it (row `last`
// keeps its value, as if a zero row followed), then each unit XOR its right
// neighbour. Returns the bounding box of the non-zero result in pixels (all
// -1 when it is all zero); left is even, right odd.
FrameUpdateHeader TransformRows(uint8_t* image, const DeltaLayout& layout, int32_t first,
                                int32_t last);

// Undoes TransformRows over the same rows.
void UndoTransformRows(uint8_t* image, const DeltaLayout& layout, int32_t first, int32_t last);

// Takes rows first..last of the temporal difference out of this reply:
// previousFrame gets those rows back as they were before the capture (new XOR
// difference) and the difference there becomes zero, so a later request
// carries them.
void HoldBackRows(uint8_t* previousFrame, uint8_t* delta, const DeltaLayout& layout, int32_t first,
                  int32_t last);
