#include "agent/delta_image.h"

#include <cstring>

#include "codec/delta_words.h"

// The delta image is worked on as 64-bit words whose lowest bits hold the
// leftmost pixel: both the handheld and the desktop are little-endian, and
// the pixels' bytes go on the wire in memory order.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the delta passes assume a little-endian machine"
#endif

namespace {

constexpr DeltaLayout HIGH_LAYOUT = {HIGH_ROW_BYTES, HIGH_ROW_BYTES / 8, 16, 4};
constexpr DeltaLayout LOW_LAYOUT = {LOW_ROW_BYTES, LOW_ROW_BYTES / 8, 8, 1};
constexpr uint32_t MAX_ROW_WORDS = HIGH_ROW_BYTES / 8;

inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// delta = new XOR previous, previous = new, over one row already gathered
// into `delta`; returns the OR of the differences.
inline uint64_t temporalXorRow(uint8_t* deltaRow, uint8_t* previousRow, uint32_t words) {
  uint64_t changed = 0;
  for (uint32_t i = 0; i < words; ++i) {
    const uint64_t now = load64(deltaRow + 8 * i);
    const uint64_t difference = now ^ load64(previousRow + 8 * i);
    store64(previousRow + 8 * i, now);
    store64(deltaRow + 8 * i, difference);
    changed |= difference;
  }
  return changed;
}

// The column pairs with a non-zero unit in any row, as a pixel range.
void columnsOfBox(const uint64_t* columns, const DeltaLayout& layout, FrameUpdateHeader* box) {
  const uint32_t unitsPerWord = 8 / layout.columnUnitBytes;
  const uint32_t unitBits = 8 * layout.columnUnitBytes;
  const uint64_t unitMask = unitBits == 64 ? ~uint64_t{0} : (uint64_t{1} << unitBits) - 1;
  const int32_t units = static_cast<int32_t>(layout.rowWords * unitsPerWord);
  for (int32_t k = 0; k < units; ++k) {
    const uint64_t unit = (columns[k / unitsPerWord] >> (unitBits * (k % unitsPerWord))) & unitMask;
    if (unit == 0) continue;
    if (box->left < 0) box->left = 2 * k;
    box->right = 2 * k + 1;
  }
}

inline void noteRow(ChangedRows* rows, int32_t y, uint64_t changed) {
  if (changed == 0) return;
  if (rows->first < 0) rows->first = y;
  rows->last = y;
}

}  // namespace

const DeltaLayout& DeltaLayoutFor(ColorMode mode) {
  return mode == ColorMode::High ? HIGH_LAYOUT : LOW_LAYOUT;
}

ChangedRows CaptureHigh(const uint8_t* frameBuffer, uint8_t* previousFrame, uint8_t* delta) {
  ChangedRows rows;
  for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    const uint8_t* source = frameBuffer + PANEL_ROW_STEP * y;
    uint8_t* deltaRow = delta + HIGH_ROW_BYTES * y;
    // Gather the row first: its pixels lie a panel line apart, and the
    // temporal XOR then runs over whole words of the row.
    for (int32_t x = 0; x < SCREEN_WIDTH; x += 8) {
      const uint8_t* column = source + PANEL_COLUMN_BYTES * x;
      uint8_t* out = deltaRow + 2 * x;
      std::memcpy(out + 0, column + 0 * PANEL_COLUMN_BYTES, 2);
      std::memcpy(out + 2, column + 1 * PANEL_COLUMN_BYTES, 2);
      std::memcpy(out + 4, column + 2 * PANEL_COLUMN_BYTES, 2);
      std::memcpy(out + 6, column + 3 * PANEL_COLUMN_BYTES, 2);
      std::memcpy(out + 8, column + 4 * PANEL_COLUMN_BYTES, 2);
      std::memcpy(out + 10, column + 5 * PANEL_COLUMN_BYTES, 2);
      std::memcpy(out + 12, column + 6 * PANEL_COLUMN_BYTES, 2);
      std::memcpy(out + 14, column + 7 * PANEL_COLUMN_BYTES, 2);
    }
    noteRow(&rows, y,
            temporalXorRow(deltaRow, previousFrame + HIGH_ROW_BYTES * y, HIGH_LAYOUT.rowWords));
  }
  return rows;
}

ChangedRows CaptureLow(const uint8_t* frameBuffer, const uint8_t* colorTable,
                       uint8_t* previousFrame, uint8_t* delta) {
  ChangedRows rows;
  for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    const uint8_t* source = frameBuffer + PANEL_ROW_STEP * y;
    uint8_t* deltaRow = delta + LOW_ROW_BYTES * y;
    for (int32_t k = 0; k < static_cast<int32_t>(LOW_ROW_BYTES); k += 2) {
      const uint8_t* column = source + PANEL_COLUMN_BYTES * 2 * k;
      const uint32_t a = colorTable[load16(column + 0 * PANEL_COLUMN_BYTES)];
      const uint32_t b = colorTable[load16(column + 1 * PANEL_COLUMN_BYTES)];
      const uint32_t c = colorTable[load16(column + 2 * PANEL_COLUMN_BYTES)];
      const uint32_t d = colorTable[load16(column + 3 * PANEL_COLUMN_BYTES)];
      deltaRow[k] = static_cast<uint8_t>((a << 4) | b);
      deltaRow[k + 1] = static_cast<uint8_t>((c << 4) | d);
    }
    noteRow(&rows, y,
            temporalXorRow(deltaRow, previousFrame + LOW_ROW_BYTES * y, LOW_LAYOUT.rowWords));
  }
  return rows;
}

namespace {

template <uint32_t UnitBits>
FrameUpdateHeader transformRows(uint8_t* image, uint32_t rowBytes, int32_t first, int32_t last,
                                uint64_t* columns) {
  static const uint8_t ZERO_ROW[HIGH_ROW_BYTES] = {};
  const uint32_t words = rowBytes / 8;
  FrameUpdateHeader box;
  for (int32_t r = first; r <= last; ++r) {
    uint8_t* row = image + rowBytes * r;
    // Row r + 1 still holds its own value when row r is done (rows go down).
    const uint8_t* below = r < last ? row + rowBytes : ZERO_ROW;
    uint64_t rowBits = 0;
    uint64_t current = load64(row) ^ load64(below);
    for (uint32_t i = 0; i + 1 < words; ++i) {
      const uint64_t next = load64(row + 8 * (i + 1)) ^ load64(below + 8 * (i + 1));
      const uint64_t value = current ^ (current >> UnitBits) ^ (next << (64 - UnitBits));
      store64(row + 8 * i, value);
      rowBits |= value;
      columns[i] |= value;
      current = next;
    }
    const uint64_t value = current ^ (current >> UnitBits);  // the rightmost unit keeps its value
    store64(row + 8 * (words - 1), value);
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
  constexpr uint64_t UNIT_MASK = (uint64_t{1} << UnitBits) - 1;
  constexpr uint64_t SPREAD = UnitBits == 16 ? 0x0001000100010001ull : 0x0101010101010101ull;
  const uint32_t words = rowBytes / 8;
  for (int32_t r = last; r >= first; --r) {
    uint8_t* row = image + rowBytes * r;
    const bool hasBelow = r < last;
    // Right to left; `carry` is the restored leftmost unit of the word to the right.
    uint64_t carry = 0;
    for (uint32_t i = words; i-- > 0;) {
      uint64_t value = suffixXor<UnitBits>(load64(row + 8 * i)) ^ (carry * SPREAD);
      carry = value & UNIT_MASK;
      if (hasBelow) value ^= load64(row + rowBytes + 8 * i);
      store64(row + 8 * i, value);
    }
  }
}

}  // namespace

FrameUpdateHeader TransformRows(uint8_t* image, const DeltaLayout& layout, int32_t first,
                                int32_t last) {
  uint64_t columns[MAX_ROW_WORDS] = {};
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
  for (uint32_t offset = layout.rowBytes * first; offset < layout.rowBytes * (last + 1); offset += 8) {
    store64(previousFrame + offset, load64(previousFrame + offset) ^ load64(delta + offset));
    store64(delta + offset, 0);
  }
}
