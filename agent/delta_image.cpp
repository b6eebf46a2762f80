#include "agent/delta_image.h"

#include <cstring>

#include "codec/delta_words.h"

// The delta image is worked on in the target's own word (DeltaWord), whose
// lowest bits hold the leftmost pixel: both the handheld and the desktop are
// little-endian, and the pixels' bytes go on the wire in memory order. The
// delta and previous-frame buffers come from the allocator page-aligned and
// their rows are whole words, so every word access is aligned.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the delta passes assume a little-endian machine"
#endif

namespace {

using Word = DeltaWord;
constexpr uint32_t WORD_BYTES = sizeof(Word);
constexpr uint32_t WORD_BITS = 8 * WORD_BYTES;
static_assert(HIGH_ROW_BYTES % WORD_BYTES == 0 && LOW_ROW_BYTES % WORD_BYTES == 0, "rows are whole words");

constexpr DeltaLayout HIGH_LAYOUT = {HIGH_ROW_BYTES, HIGH_ROW_BYTES / WORD_BYTES, 16, 4};
constexpr DeltaLayout LOW_LAYOUT = {LOW_ROW_BYTES, LOW_ROW_BYTES / WORD_BYTES, 8, 1};
constexpr uint32_t MAX_ROW_WORDS = HIGH_ROW_BYTES / WORD_BYTES;

inline Word loadWord(const uint8_t* p) { return loadAligned<Word>(p); }
inline void storeWord(uint8_t* p, Word v) { storeAligned<Word>(p, v); }

// A frame-buffer pixel: one 16-bit load where the panel is 2-byte aligned
// (ALIGNED), two byte loads otherwise.
template <bool ALIGNED>
inline uint16_t loadPixel(const uint8_t* p) {
  if (ALIGNED) return loadAligned<uint16_t>(p);
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Into the delta row, whose pixels are 2-byte aligned.
template <bool ALIGNED>
inline void copyPixel(uint8_t* out, const uint8_t* p) {
  storeAligned<uint16_t>(out, loadPixel<ALIGNED>(p));
}

// delta = new XOR previous, previous = new, over one row already gathered
// into `delta`; returns the OR of the differences.
inline Word temporalXorRow(uint8_t* deltaRow, uint8_t* previousRow, uint32_t words) {
  Word changed = 0;
  for (uint32_t i = 0; i < words; ++i) {
    const Word now = loadWord(deltaRow + WORD_BYTES * i);
    const Word difference = now ^ loadWord(previousRow + WORD_BYTES * i);
    storeWord(previousRow + WORD_BYTES * i, now);
    storeWord(deltaRow + WORD_BYTES * i, difference);
    changed |= difference;
  }
  return changed;
}

// The column pairs with a non-zero unit in any row, as a pixel range.
void columnsOfBox(const Word* columns, const DeltaLayout& layout, FrameUpdateHeader* box) {
  const uint32_t unitsPerWord = WORD_BYTES / layout.columnUnitBytes;
  const uint32_t unitBits = 8 * layout.columnUnitBytes;
  const Word unitMask = unitBits == WORD_BITS ? ~Word{0} : (Word{1} << unitBits) - 1;
  const int32_t units = static_cast<int32_t>(layout.rowWords * unitsPerWord);
  for (int32_t k = 0; k < units; ++k) {
    const Word unit = (columns[k / unitsPerWord] >> (unitBits * (k % unitsPerWord))) & unitMask;
    if (unit == 0) continue;
    if (box->left < 0) box->left = 2 * k;
    box->right = 2 * k + 1;
  }
}

inline void noteRow(ChangedRows* rows, int32_t y, Word changed) {
  if (changed == 0) return;
  if (rows->first < 0) rows->first = y;
  rows->last = y;
}

// The handheld's own panel: each screen column one 640-byte line, the rows at
// descending addresses. Its steps are compiled in (RIGHT and DOWN), which
// keeps the capture as fast as before it read the reported steps; other
// panels pass 0 and use the steps they reported.
constexpr PanelSteps HANDHELD_PANEL = {640, -2};

template <bool ALIGNED, int32_t RIGHT, int32_t DOWN>
ChangedRows captureHigh(const uint8_t* frameBuffer, const PanelSteps& panel, uint8_t* previousFrame,
                        uint8_t* delta) {
  ChangedRows rows;
  const int32_t right = RIGHT != 0 ? RIGHT : panel.right;
  const int32_t down = DOWN != 0 ? DOWN : panel.down;
  for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    const uint8_t* source = frameBuffer + down * y;
    uint8_t* deltaRow = delta + HIGH_ROW_BYTES * y;
    // Gather the row first: its pixels may lie a panel line apart, and the
    // temporal XOR then runs over whole words of the row.
    for (int32_t x = 0; x < SCREEN_WIDTH; x += 8) {
      const uint8_t* column = source + right * x;
      uint8_t* out = deltaRow + 2 * x;
      // Written out: compilers do not always unroll it, and it is the capture's whole cost.
      copyPixel<ALIGNED>(out + 0, column + 0 * right);
      copyPixel<ALIGNED>(out + 2, column + 1 * right);
      copyPixel<ALIGNED>(out + 4, column + 2 * right);
      copyPixel<ALIGNED>(out + 6, column + 3 * right);
      copyPixel<ALIGNED>(out + 8, column + 4 * right);
      copyPixel<ALIGNED>(out + 10, column + 5 * right);
      copyPixel<ALIGNED>(out + 12, column + 6 * right);
      copyPixel<ALIGNED>(out + 14, column + 7 * right);
    }
    noteRow(&rows, y,
            temporalXorRow(deltaRow, previousFrame + HIGH_ROW_BYTES * y, HIGH_LAYOUT.rowWords));
  }
  return rows;
}

template <bool ALIGNED, int32_t RIGHT, int32_t DOWN>
ChangedRows captureLow(const uint8_t* frameBuffer, const PanelSteps& panel, const uint8_t* colorTable,
                       uint8_t* previousFrame, uint8_t* delta) {
  ChangedRows rows;
  const int32_t right = RIGHT != 0 ? RIGHT : panel.right;
  const int32_t down = DOWN != 0 ? DOWN : panel.down;
  for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    const uint8_t* source = frameBuffer + down * y;
    uint8_t* deltaRow = delta + LOW_ROW_BYTES * y;
    for (int32_t k = 0; k < static_cast<int32_t>(LOW_ROW_BYTES); k += 2) {
      const uint8_t* column = source + right * 2 * k;
      const uint32_t a = colorTable[loadPixel<ALIGNED>(column + 0 * right)];
      const uint32_t b = colorTable[loadPixel<ALIGNED>(column + 1 * right)];
      const uint32_t c = colorTable[loadPixel<ALIGNED>(column + 2 * right)];
      const uint32_t d = colorTable[loadPixel<ALIGNED>(column + 3 * right)];
      deltaRow[k] = static_cast<uint8_t>((a << 4) | b);
      deltaRow[k + 1] = static_cast<uint8_t>((c << 4) | d);
    }
    noteRow(&rows, y,
            temporalXorRow(deltaRow, previousFrame + LOW_ROW_BYTES * y, LOW_LAYOUT.rowWords));
  }
  return rows;
}

bool isPixelAligned(const uint8_t* frameBuffer) {
  return (reinterpret_cast<uintptr_t>(frameBuffer) & 1) == 0;
}

bool isHandheldPanel(const PanelSteps& panel) {
  return panel.right == HANDHELD_PANEL.right && panel.down == HANDHELD_PANEL.down;
}

template <bool ALIGNED>
ChangedRows captureHighOn(const uint8_t* frameBuffer, const PanelSteps& panel, uint8_t* previousFrame,
                          uint8_t* delta) {
  return isHandheldPanel(panel)
             ? captureHigh<ALIGNED, HANDHELD_PANEL.right, HANDHELD_PANEL.down>(frameBuffer, panel,
                                                                               previousFrame, delta)
             : captureHigh<ALIGNED, 0, 0>(frameBuffer, panel, previousFrame, delta);
}

template <bool ALIGNED>
ChangedRows captureLowOn(const uint8_t* frameBuffer, const PanelSteps& panel, const uint8_t* colorTable,
                         uint8_t* previousFrame, uint8_t* delta) {
  return isHandheldPanel(panel)
             ? captureLow<ALIGNED, HANDHELD_PANEL.right, HANDHELD_PANEL.down>(
                   frameBuffer, panel, colorTable, previousFrame, delta)
             : captureLow<ALIGNED, 0, 0>(frameBuffer, panel, colorTable, previousFrame, delta);
}

}  // namespace

const DeltaLayout& DeltaLayoutFor(ColorMode mode) {
  return mode == ColorMode::High ? HIGH_LAYOUT : LOW_LAYOUT;
}

ChangedRows CaptureHigh(const uint8_t* frameBuffer, const PanelSteps& panel, uint8_t* previousFrame,
                        uint8_t* delta) {
  return isPixelAligned(frameBuffer) ? captureHighOn<true>(frameBuffer, panel, previousFrame, delta)
                                     : captureHighOn<false>(frameBuffer, panel, previousFrame, delta);
}

ChangedRows CaptureLow(const uint8_t* frameBuffer, const PanelSteps& panel, const uint8_t* colorTable,
                       uint8_t* previousFrame, uint8_t* delta) {
  return isPixelAligned(frameBuffer)
             ? captureLowOn<true>(frameBuffer, panel, colorTable, previousFrame, delta)
             : captureLowOn<false>(frameBuffer, panel, colorTable, previousFrame, delta);
}

namespace {

template <uint32_t UnitBits>
FrameUpdateHeader transformRows(uint8_t* image, uint32_t rowBytes, int32_t first, int32_t last,
                                Word* columns) {
  alignas(Word) static const uint8_t ZERO_ROW[HIGH_ROW_BYTES] = {};
  const uint32_t words = rowBytes / WORD_BYTES;
  FrameUpdateHeader box;
  for (int32_t r = first; r <= last; ++r) {
    uint8_t* row = image + rowBytes * r;
    // Row r + 1 still holds its own value when row r is done (rows go down).
    const uint8_t* below = r < last ? row + rowBytes : ZERO_ROW;
    Word rowBits = 0;
    Word current = loadWord(row) ^ loadWord(below);
    for (uint32_t i = 0; i + 1 < words; ++i) {
      const Word next = loadWord(row + WORD_BYTES * (i + 1)) ^ loadWord(below + WORD_BYTES * (i + 1));
      const Word value = current ^ (current >> UnitBits) ^ (next << (WORD_BITS - UnitBits));
      storeWord(row + WORD_BYTES * i, value);
      rowBits |= value;
      columns[i] |= value;
      current = next;
    }
    const Word value = current ^ (current >> UnitBits);  // the rightmost unit keeps its value
    storeWord(row + WORD_BYTES * (words - 1), value);
    rowBits |= value;
    columns[words - 1] |= value;
    if (rowBits == 0) continue;
    if (box.top < 0) box.top = r;
    box.bottom = r;
  }
  return box;
}

template <uint32_t UnitBits>
void undoTransformRows(uint8_t* image, uint32_t rowBytes, int32_t first, int32_t last) {
  constexpr Word UNIT_MASK = (Word{1} << UnitBits) - 1;
  constexpr Word SPREAD = unitSpread<UnitBits, Word>();
  const uint32_t words = rowBytes / WORD_BYTES;
  for (int32_t r = last; r >= first; --r) {
    uint8_t* row = image + rowBytes * r;
    const bool hasBelow = r < last;
    // Right to left; `carry` is the restored leftmost unit of the word to the right.
    Word carry = 0;
    for (uint32_t i = words; i-- > 0;) {
      Word value = suffixXor<UnitBits, Word>(loadWord(row + WORD_BYTES * i)) ^ (carry * SPREAD);
      carry = value & UNIT_MASK;
      if (hasBelow) value ^= loadWord(row + rowBytes + WORD_BYTES * i);
      storeWord(row + WORD_BYTES * i, value);
    }
  }
}

}  // namespace

FrameUpdateHeader TransformRows(uint8_t* image, const DeltaLayout& layout, int32_t first,
                                int32_t last) {
  Word columns[MAX_ROW_WORDS] = {};
  FrameUpdateHeader box = layout.unitBits == 16
                              ? transformRows<16>(image, layout.rowBytes, first, last, columns)
                              : transformRows<8>(image, layout.rowBytes, first, last, columns);
  if (box.top >= 0) columnsOfBox(columns, layout, &box);
  return box;
}

void UndoTransformRows(uint8_t* image, const DeltaLayout& layout, int32_t first, int32_t last) {
  if (layout.unitBits == 16) undoTransformRows<16>(image, layout.rowBytes, first, last);
  else undoTransformRows<8>(image, layout.rowBytes, first, last);
}

void HoldBackRows(uint8_t* previousFrame, uint8_t* delta, const DeltaLayout& layout, int32_t first,
                  int32_t last) {
  for (uint32_t offset = layout.rowBytes * first; offset < layout.rowBytes * (last + 1); offset += WORD_BYTES) {
    storeWord(previousFrame + offset, loadWord(previousFrame + offset) ^ loadWord(delta + offset));
    storeWord(delta + offset, 0);
  }
}
