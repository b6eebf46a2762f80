#include "agent/delta_image.h"

#include <cstring>

#include "codec/delta_words.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The capture builds each word of the row in a register from the frame
// buffer (its pixels lie a panel line apart) and XORs it with the previous
// frame's word there: one pass, each pixel read once and each word stored
// twice (delta and previous frame).
constexpr uint32_t HIGH_PIXELS_PER_WORD = WORD_BYTES / 2;

// The next word's worth of a row's pixels, leftmost lowest, from `*pixel`
// on, which moves past them. `right` is the panel's step from one pixel of a
// row to the next; stepping the pointer (rather than offsets from a column)
// lets ARM code load each pixel with a post-indexed register step.
template <bool ALIGNED>
inline Word nextHighWord(const uint8_t** pixel, int32_t right) {
  const uint8_t* p = *pixel;
  Word word = 0;
  // In pairs: one load at the pointer, one at a step from it, and the
  // pointer moved on two steps (on ARM, a load with a register offset and a
  // post-indexed one).
#pragma GCC unroll 4
  for (uint32_t i = 0; i < HIGH_PIXELS_PER_WORD; i += 2) {
    const Word second = loadPixel<ALIGNED>(p + right);
    word |= (static_cast<Word>(loadPixel<ALIGNED>(p)) | second << 16) << (16 * i);
    p += 2 * right;
  }
  *pixel = p;
  return word;
}

// The same as 4-bit indices, two a byte, the left pixel in the high nibble.
template <bool ALIGNED>
inline Word nextLowWord(const uint8_t** pixel, int32_t right, const uint8_t* colorTable) {
  const uint8_t* p = *pixel;
  Word word = 0;
#pragma GCC unroll 8
  for (uint32_t i = 0; i < WORD_BYTES; ++i) {
    const uint32_t first = colorTable[loadPixel<ALIGNED>(p)];
    p += right;
    const uint32_t second = colorTable[loadPixel<ALIGNED>(p)];
    p += right;
    word |= static_cast<Word>(first << 4 | second) << (8 * i);
  }
  *pixel = p;
  return word;
}

// delta = now XOR previous, previous = now, for one word of a row; returns
// the difference.
inline Word temporalXorWord(uint8_t* delta, uint8_t* previous, Word now) {
  const Word difference = now ^ loadWord(previous);
  storeWord(previous, now);
  storeWord(delta, difference);
  return difference;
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

#if defined(__SSE2__)
// An x86 host builds eight pixels at a time in a vector register, one
// insertion a pixel.
inline __m128i gatherEightPixelsSse2(const uint8_t* column, int32_t right) {
    __m128i now = _mm_cvtsi32_si128(loadPixel<true>(column));
    now = _mm_insert_epi16(now, loadPixel<true>(column + 1 * right), 1);
    now = _mm_insert_epi16(now, loadPixel<true>(column + 2 * right), 2);
    now = _mm_insert_epi16(now, loadPixel<true>(column + 3 * right), 3);
    now = _mm_insert_epi16(now, loadPixel<true>(column + 4 * right), 4);
    now = _mm_insert_epi16(now, loadPixel<true>(column + 5 * right), 5);
    now = _mm_insert_epi16(now, loadPixel<true>(column + 6 * right), 6);
    now = _mm_insert_epi16(now, loadPixel<true>(column + 7 * right), 7);
    return now;
}

// Returns whether the row changed.
bool captureHighRowSse2(const uint8_t* source, int32_t right, uint8_t* previousRow,
                        uint8_t* deltaRow) {
  __m128i changed = _mm_setzero_si128();
  for (uint32_t x = 0; x < SCREEN_WIDTH; x += 8) {
    const __m128i now = gatherEightPixelsSse2(source + right * static_cast<int32_t>(x), right);
    auto* previous = reinterpret_cast<__m128i*>(previousRow + 2 * x);
    const __m128i difference = _mm_xor_si128(now, _mm_loadu_si128(previous));
    _mm_storeu_si128(previous, now);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(deltaRow + 2 * x), difference);
    changed = _mm_or_si128(changed, difference);
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(changed, _mm_setzero_si128())) != 0xFFFF;
}

// The offset of the first 16-byte block of the row that differs from
// previousRow, HIGH_ROW_BYTES when none does; stores nothing.
uint32_t firstChangedHighBlockSse2(const uint8_t* source, int32_t right, const uint8_t* previousRow) {
  for (uint32_t x = 0; x < SCREEN_WIDTH; x += 8) {
    const __m128i now = gatherEightPixelsSse2(source + right * static_cast<int32_t>(x), right);
    const __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previousRow + 2 * x));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(now, previous)) != 0xFFFF) return 2 * x;
  }
  return HIGH_ROW_BYTES;
}

static_assert(SCREEN_WIDTH % 8 == 0, "rows are whole vectors");
#endif

// The handheld's own panel: each screen column one 640-byte line, the rows at
// descending addresses. Its steps are compiled in (RIGHT and DOWN), which
// keeps the capture as fast as with fixed steps; other panels pass 0 and use
// the steps they reported.
constexpr PanelSteps HANDHELD_PANEL = {640, -2};

// Most rows of a request are unchanged, so a row is first compared with the
// previous frame, storing nothing (firstChangedBlock); from the block where
// it first differs on it is stored as usual, and the equal words before that
// get a zero delta.
//
// The compare tests once a block rather than once a word, which keeps its
// loop free of exits and its state in registers.
constexpr uint32_t COMPARE_BLOCK_BYTES = 8;
static_assert(COMPARE_BLOCK_BYTES % WORD_BYTES == 0, "blocks are whole words");
static_assert(HIGH_ROW_BYTES % COMPARE_BLOCK_BYTES == 0 && LOW_ROW_BYTES % COMPARE_BLOCK_BYTES == 0,
              "rows are whole blocks");

// The offset of the first block of the row that differs from previousRow,
// rowBytes when none does.
template <typename Row>
uint32_t firstChangedBlock(const Row& row, const uint8_t* pixel, uint32_t rowBytes, const uint8_t* previousRow) {
  for (uint32_t offset = 0; offset < rowBytes; offset += COMPARE_BLOCK_BYTES) {
    Word difference = 0;
#pragma GCC unroll 8
    for (uint32_t k = 0; k < COMPARE_BLOCK_BYTES; k += WORD_BYTES) {
      difference |= row.next(&pixel) ^ loadWord(previousRow + offset + k);
    }
    if (difference != 0) return offset;
  }
  return rowBytes;
}

#if defined(__arm__) && !defined(__thumb__)
// GCC turns the unrolled pixel loads into offsets from one base, each in a
// register of its own, and runs out of registers; by hand each 16-bit pixel
// is one load (at a register offset, or post-indexed by a register), and a
// word is its previous value XOR its pixels, each XORed in at its place.
// Words are ORed together, as their differences could cancel out. Aligned
// panels only (ldrh).
#define KESTRANE_HIGH_WORD_DIFFERENCE(target)                 \
  "ldrh %[second], [%[pixel], %[right]]\n\t"                  \
  "ldrh %[first], [%[pixel]], %[twoRight]\n\t"                \
  "ldr " target ", [%[previous]], #4\n\t"                     \
  "eor " target ", " target ", %[first]\n\t"                  \
  "eor " target ", " target ", %[second], lsl #16\n\t"

constexpr uint32_t ARM_HIGH_BLOCK_BYTES = 16;
static_assert(HIGH_ROW_BYTES % ARM_HIGH_BLOCK_BYTES == 0 && WORD_BYTES == 4, "rows of four-word blocks");

uint32_t firstChangedHighBlockArm(const uint8_t* pixel, int32_t right, const uint8_t* previousRow) {
  const uint8_t* previous = previousRow;
  const uint8_t* const end = previousRow + HIGH_ROW_BYTES;
  const int32_t twoRight = 2 * right;
  uint32_t second, first, word, difference;
  __asm__(
      "1:\n\t"
      KESTRANE_HIGH_WORD_DIFFERENCE("%[difference]")
      KESTRANE_HIGH_WORD_DIFFERENCE("%[word]")
      "orr %[difference], %[difference], %[word]\n\t"
      KESTRANE_HIGH_WORD_DIFFERENCE("%[word]")
      "orr %[difference], %[difference], %[word]\n\t"
      KESTRANE_HIGH_WORD_DIFFERENCE("%[word]")
      "orrs %[difference], %[difference], %[word]\n\t"
      "bne 2f\n\t"
      "cmp %[previous], %[end]\n\t"
      "bne 1b\n"
      "2:"
      : [pixel] "+r"(pixel), [previous] "+r"(previous), [second] "=&r"(second), [first] "=&r"(first),
        [word] "=&r"(word), [difference] "=&r"(difference)
      : [right] "r"(right), [twoRight] "r"(twoRight), [end] "r"(end)
      : "cc", "memory");
  return difference != 0 ? static_cast<uint32_t>(previous - previousRow) - ARM_HIGH_BLOCK_BYTES
                         : HIGH_ROW_BYTES;
}
#undef KESTRANE_HIGH_WORD_DIFFERENCE

// Low: a word is eight pixels, each looked up in the colour table; its
// nibbles are disjoint, so XORing each into the previous word in its place
// gives the word's difference.
#define KESTRANE_LOW_BYTE_DIFFERENCE(secondShift, firstShift) \
  "ldrh %[second], [%[pixel], %[right]]\n\t"                  \
  "ldrh %[first], [%[pixel]], %[twoRight]\n\t"                \
  "ldrb %[second], [%[table], %[second]]\n\t"                 \
  "ldrb %[first], [%[table], %[first]]\n\t"                   \
  "eor %[difference], %[difference], %[second]" secondShift "\n\t" \
  "eor" firstShift

uint32_t firstChangedLowWordArm(const uint8_t* pixel, int32_t right, const uint8_t* colorTable,
                                const uint8_t* previousRow) {
  const uint8_t* previous = previousRow;
  const uint8_t* const end = previousRow + LOW_ROW_BYTES;
  const int32_t twoRight = 2 * right;
  uint32_t second, first, difference;
  __asm__(
      "1:\n\t"
      "ldr %[difference], [%[previous]], #4\n\t"
      KESTRANE_LOW_BYTE_DIFFERENCE("", " %[difference], %[difference], %[first], lsl #4\n\t")
      KESTRANE_LOW_BYTE_DIFFERENCE(", lsl #8", " %[difference], %[difference], %[first], lsl #12\n\t")
      KESTRANE_LOW_BYTE_DIFFERENCE(", lsl #16", " %[difference], %[difference], %[first], lsl #20\n\t")
      KESTRANE_LOW_BYTE_DIFFERENCE(", lsl #24", "s %[difference], %[difference], %[first], lsl #28\n\t")
      "bne 2f\n\t"
      "cmp %[previous], %[end]\n\t"
      "bne 1b\n"
      "2:"
      : [pixel] "+r"(pixel), [previous] "+r"(previous), [second] "=&r"(second), [first] "=&r"(first),
        [difference] "=&r"(difference)
      : [right] "r"(right), [twoRight] "r"(twoRight), [end] "r"(end), [table] "r"(colorTable)
      : "cc", "memory");
  return difference != 0 ? static_cast<uint32_t>(previous - previousRow) - WORD_BYTES : LOW_ROW_BYTES;
}
#undef KESTRANE_LOW_BYTE_DIFFERENCE
#endif

// An unchanged row's delta is left as it was; only the unchanged rows the
// later passes read get a zero delta: those between two changed rows and the
// one above the first (the vertical pass reads it).
void zeroDeltaRows(uint8_t* delta, uint32_t rowBytes, int32_t from, int32_t to) {
  for (uint32_t offset = rowBytes * from; offset < rowBytes * (to + 1); offset += WORD_BYTES) {
    storeWord(delta + offset, 0);
  }
}

void noteChangedRow(ChangedRows* rows, uint8_t* delta, uint32_t rowBytes, int32_t y) {
  const int32_t zeroFrom = rows->first < 0 ? (y > 0 ? y - 1 : y) : rows->last + 1;
  zeroDeltaRows(delta, rowBytes, zeroFrom, y - 1);
  if (rows->first < 0) rows->first = y;
  rows->last = y;
}

// How a row of each mode is read from the frame buffer: `next` builds the
// word at `*pixel` and moves it on, `advance` moves a pixel pointer past a
// number of the row's bytes, and `firstChanged` is firstChangedBlock. RIGHT,
// when not 0, is the step compiled in (`right` holds the same value).
template <bool ALIGNED, int32_t RIGHT>
struct HighRowReader {
  int32_t right;
  int32_t step() const { return RIGHT != 0 ? RIGHT : right; }
  Word next(const uint8_t** pixel) const { return nextHighWord<ALIGNED>(pixel, step()); }
  const uint8_t* advance(const uint8_t* pixel, uint32_t bytes) const {
    return pixel + step() * static_cast<int32_t>(bytes / 2);
  }
  uint32_t firstChanged(const uint8_t* pixel, const uint8_t* previousRow) const {
#if defined(__arm__) && !defined(__thumb__)
    if (ALIGNED) return firstChangedHighBlockArm(pixel, step(), previousRow);
#elif defined(__SSE2__)
    if (ALIGNED) return firstChangedHighBlockSse2(pixel, step(), previousRow);
#endif
    return firstChangedBlock(*this, pixel, HIGH_ROW_BYTES, previousRow);
  }
};

template <bool ALIGNED, int32_t RIGHT>
struct LowRowReader {
  int32_t right;
  const uint8_t* colorTable;
  int32_t step() const { return RIGHT != 0 ? RIGHT : right; }
  Word next(const uint8_t** pixel) const { return nextLowWord<ALIGNED>(pixel, step(), colorTable); }
  const uint8_t* advance(const uint8_t* pixel, uint32_t bytes) const {
    return pixel + step() * static_cast<int32_t>(2 * bytes);
  }
  uint32_t firstChanged(const uint8_t* pixel, const uint8_t* previousRow) const {
#if defined(__arm__) && !defined(__thumb__)
    if (ALIGNED) return firstChangedLowWordArm(pixel, step(), colorTable, previousRow);
#endif
    return firstChangedBlock(*this, pixel, LOW_ROW_BYTES, previousRow);
  }
};

// One row: returns whether it changed. Out of line, so that its loops have
// the registers to themselves.
template <typename Row>
[[gnu::noinline]] bool captureRow(const Row row, const uint8_t* pixel, uint32_t rowBytes, uint8_t* previousRow,
                                  uint8_t* deltaRow) {
  uint32_t offset = row.firstChanged(pixel, previousRow);
  if (offset == rowBytes) return false;
  for (uint32_t k = 0; k < offset; k += WORD_BYTES) storeWord(deltaRow + k, 0);
  pixel = row.advance(pixel, offset);
  for (; offset < rowBytes; offset += WORD_BYTES) {
    temporalXorWord(deltaRow + offset, previousRow + offset, row.next(&pixel));
  }
  return true;
}

template <bool ALIGNED, int32_t RIGHT, int32_t DOWN>
ChangedRows captureHigh(const uint8_t* frameBuffer, const PanelSteps& panel, uint8_t* previousFrame,
                        uint8_t* delta, int32_t fromRow) {
  ChangedRows rows;
  const int32_t right = RIGHT != 0 ? RIGHT : panel.right;
  const int32_t down = DOWN != 0 ? DOWN : panel.down;
#if defined(__SSE2__)
  if (ALIGNED) {
    // From the row above, whose delta (zero) the vertical pass reads.
    for (int32_t y = fromRow > 0 ? fromRow - 1 : 0; y < SCREEN_HEIGHT; ++y) {
      const bool changed = captureHighRowSse2(frameBuffer + down * y, right,
                                              previousFrame + HIGH_ROW_BYTES * y,
                                              delta + HIGH_ROW_BYTES * y);
      noteRow(&rows, y, changed ? 1 : 0);
    }
    return rows;
  }
#endif
  const HighRowReader<ALIGNED, RIGHT> row{right};
  for (int32_t y = fromRow; y < SCREEN_HEIGHT; ++y) {
    if (captureRow(row, frameBuffer + down * y, HIGH_ROW_BYTES, previousFrame + HIGH_ROW_BYTES * y,
                   delta + HIGH_ROW_BYTES * y)) {
      noteChangedRow(&rows, delta, HIGH_ROW_BYTES, y);
    }
  }
  return rows;
}

template <bool ALIGNED, int32_t RIGHT, int32_t DOWN>
ChangedRows captureLow(const uint8_t* frameBuffer, const PanelSteps& panel, const uint8_t* colorTable,
                       uint8_t* previousFrame, uint8_t* delta, int32_t fromRow) {
  ChangedRows rows;
  const int32_t right = RIGHT != 0 ? RIGHT : panel.right;
  const int32_t down = DOWN != 0 ? DOWN : panel.down;
  const LowRowReader<ALIGNED, RIGHT> row{right, colorTable};
  for (int32_t y = fromRow; y < SCREEN_HEIGHT; ++y) {
    if (captureRow(row, frameBuffer + down * y, LOW_ROW_BYTES, previousFrame + LOW_ROW_BYTES * y,
                   delta + LOW_ROW_BYTES * y)) {
      noteChangedRow(&rows, delta, LOW_ROW_BYTES, y);
    }
  }
  return rows;
}

bool isPixelAligned(const uint8_t* frameBuffer) {
  return (reinterpret_cast<uintptr_t>(frameBuffer) & 1) == 0;
}

// ARM's 16-bit loads take no immediate offset as large as a panel line, so
// there a compiled-in step only costs an add a pixel: the steps stay in
// registers and one instance serves every panel.
bool isHandheldPanel(const PanelSteps& panel) {
#if defined(__arm__)
  static_cast<void>(panel);
  return false;
#else
  return panel.right == HANDHELD_PANEL.right && panel.down == HANDHELD_PANEL.down;
#endif
}

template <typename Row>
int32_t firstChangedRow(const Row& row, const uint8_t* frameBuffer, int32_t down, const uint8_t* previousFrame,
                        uint32_t rowBytes) {
  for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    if (row.firstChanged(frameBuffer + down * y, previousFrame + rowBytes * y) != rowBytes) return y;
  }
  return -1;
}

template <bool ALIGNED, int32_t RIGHT, int32_t DOWN>
int32_t firstChangedRowIn(const uint8_t* frameBuffer, const PanelSteps& panel, const uint8_t* colorTable,
                          ColorMode mode, const uint8_t* previousFrame) {
  const int32_t right = RIGHT != 0 ? RIGHT : panel.right;
  const int32_t down = DOWN != 0 ? DOWN : panel.down;
  if (mode == ColorMode::High) {
    return firstChangedRow(HighRowReader<ALIGNED, RIGHT>{right}, frameBuffer, down, previousFrame, HIGH_ROW_BYTES);
  }
  return firstChangedRow(LowRowReader<ALIGNED, RIGHT>{right, colorTable}, frameBuffer, down, previousFrame,
                         LOW_ROW_BYTES);
}

template <bool ALIGNED>
int32_t firstChangedRowOn(const uint8_t* frameBuffer, const PanelSteps& panel, const uint8_t* colorTable,
                          ColorMode mode, const uint8_t* previousFrame) {
  return isHandheldPanel(panel)
             ? firstChangedRowIn<ALIGNED, HANDHELD_PANEL.right, HANDHELD_PANEL.down>(frameBuffer, panel, colorTable,
                                                                                     mode, previousFrame)
             : firstChangedRowIn<ALIGNED, 0, 0>(frameBuffer, panel, colorTable, mode, previousFrame);
}

template <bool ALIGNED>
ChangedRows captureHighOn(const uint8_t* frameBuffer, const PanelSteps& panel, uint8_t* previousFrame,
                          uint8_t* delta, int32_t fromRow) {
  return isHandheldPanel(panel)
             ? captureHigh<ALIGNED, HANDHELD_PANEL.right, HANDHELD_PANEL.down>(frameBuffer, panel,
                                                                               previousFrame, delta, fromRow)
             : captureHigh<ALIGNED, 0, 0>(frameBuffer, panel, previousFrame, delta, fromRow);
}

template <bool ALIGNED>
ChangedRows captureLowOn(const uint8_t* frameBuffer, const PanelSteps& panel, const uint8_t* colorTable,
                         uint8_t* previousFrame, uint8_t* delta, int32_t fromRow) {
  return isHandheldPanel(panel)
             ? captureLow<ALIGNED, HANDHELD_PANEL.right, HANDHELD_PANEL.down>(
                   frameBuffer, panel, colorTable, previousFrame, delta, fromRow)
             : captureLow<ALIGNED, 0, 0>(frameBuffer, panel, colorTable, previousFrame, delta, fromRow);
}

}  // namespace

const DeltaLayout& DeltaLayoutFor(ColorMode mode) {
  return mode == ColorMode::High ? HIGH_LAYOUT : LOW_LAYOUT;
}

int32_t FirstChangedRow(const uint8_t* frameBuffer, const PanelSteps& panel, const uint8_t* colorTable,
                        ColorMode mode, const uint8_t* previousFrame) {
  return isPixelAligned(frameBuffer)
             ? firstChangedRowOn<true>(frameBuffer, panel, colorTable, mode, previousFrame)
             : firstChangedRowOn<false>(frameBuffer, panel, colorTable, mode, previousFrame);
}

ChangedRows CaptureHigh(const uint8_t* frameBuffer, const PanelSteps& panel, uint8_t* previousFrame,
                        uint8_t* delta, int32_t fromRow) {
  return isPixelAligned(frameBuffer)
             ? captureHighOn<true>(frameBuffer, panel, previousFrame, delta, fromRow)
             : captureHighOn<false>(frameBuffer, panel, previousFrame, delta, fromRow);
}

ChangedRows CaptureLow(const uint8_t* frameBuffer, const PanelSteps& panel, const uint8_t* colorTable,
                       uint8_t* previousFrame, uint8_t* delta, int32_t fromRow) {
  return isPixelAligned(frameBuffer)
             ? captureLowOn<true>(frameBuffer, panel, colorTable, previousFrame, delta, fromRow)
             : captureLowOn<false>(frameBuffer, panel, colorTable, previousFrame, delta, fromRow);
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
