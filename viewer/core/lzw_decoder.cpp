#include "viewer/core/lzw_decoder.h"
#include "viewer/core/lzw_bit_reader.h"
#include "viewer/core/lzw_scratch_decoder.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using namespace lzw_decoding;

// Every entry is an earlier string plus one symbol, so no string is longer
// than the table has codes; the stack holds the longest.
constexpr int32_t STRING_STACK_SIZE = CODE_TABLE_SIZE;
constexpr int32_t NOWHERE = -1;

// The string of each code, in three arrays indexed by code. A code's shape
// is packed in one word, so that defining an entry is one load and one
// store: from the top its length (16 bits), its first and its last symbol
// (8 each). Symbols are kept to 8 bits: High's are bytes, and of a Low
// symbol only the low nibble reaches the rows. copyFrom is the position of
// an earlier copy, in the rows already written, of the string without its
// last symbol (NOWHERE if none is known), so that most strings are copied
// rather than walked along their prefix chain; the prefix is read only by
// that walk. The single-symbol codes below CLEAR_CODE have no prefix; the
// codes defined beyond them are those from FIRST_FREE_CODE up to the next
// free one. Nothing else is ever read, so the arrays are not cleared when
// obtained.
struct StringTable {
  uint32_t* shape;
  int32_t* copyFrom;
  uint16_t* prefix;
};

constexpr uint32_t MakeShape(int32_t length, uint8_t first, uint8_t last) {
  return static_cast<uint32_t>(length) << 16 | static_cast<uint32_t>(first) << 8 | last;
}
inline int32_t LengthOf(uint32_t shape) { return static_cast<int32_t>(shape >> 16); }
inline uint8_t FirstOf(uint32_t shape) { return static_cast<uint8_t>(shape >> 8); }
inline uint8_t LastOf(uint32_t shape) { return static_cast<uint8_t>(shape); }

// The shapes of the single-symbol codes for the largest CLEAR_CODE, made
// once, so that a call copies them instead of building each: a small
// rectangle's stream has only a few codes more than that.
constexpr int32_t MAX_SINGLE_SYMBOLS = 1 << (MAX_INITIAL_WIDTH - 1);

struct SingleShapes {
  uint32_t shape[MAX_SINGLE_SYMBOLS];
  constexpr SingleShapes() : shape{} {
    for (int32_t c = 0; c < MAX_SINGLE_SYMBOLS; ++c) {
      shape[c] = MakeShape(1, static_cast<uint8_t>(c), static_cast<uint8_t>(c));
    }
  }
};
constexpr SingleShapes SINGLE_SHAPES;

void SetSingleSymbols(const StringTable& table, int32_t clearCode) {
  std::memcpy(table.shape, SINGLE_SHAPES.shape, sizeof(uint32_t) * static_cast<size_t>(clearCode));
  static_assert(NOWHERE == -1, "all one bits are NOWHERE");
  std::memset(table.copyFrom, 0xFF, sizeof(int32_t) * static_cast<size_t>(clearCode));
}


// Output positions count symbols from the first row's first symbol (bytes
// at 8 bits a pixel, nibbles at 4); a row's padding takes positions too.
struct RowWriter {
  uint8_t* base;     // the first row
  int64_t position;  // where the next symbol goes
  int64_t rowEnd;    // the position after the current row's last symbol
  int32_t skip;      // padding positions between a row's end and the next row
  int32_t width;     // symbols a row
  int32_t rowsLeft;  // rows not yet complete, this one included
  bool contiguous;   // no padding: a string stays in one piece across rows
  int64_t wordEnd;   // 8 bits a pixel: the last position with 8 of the caller's bytes from it
};

// Called when the row's last symbol is in; the padding is stepped over here,
// never written, and nothing moves past the last row.
inline void CompleteRow(RowWriter& out) {
  if (--out.rowsLeft > 0) {
    out.position += out.skip;
    out.rowEnd += out.skip + out.width;
  }
}

// 4 bits a pixel: an even position stores symbol * 16 (the low nibble
// becomes 0), an odd one ORs the symbol in.
inline void PutNibble(uint8_t* base, int64_t position, uint8_t symbol) {
  uint8_t& byte = base[position >> 1];
  if (position & 1)
    byte |= symbol & 0x0F;
  else
    byte = static_cast<uint8_t>(symbol << 4);
}

inline uint8_t NibbleAt(const uint8_t* base, int64_t position) {
  const uint8_t byte = base[position >> 1];
  return (position & 1) ? byte & 0x0F : byte >> 4;
}

// Copies n bytes from an earlier part of the rows that ends at or before
// `to`; the short strings, the most common, in two overlapping moves each
// instead of a library call or a loop.
inline void CopyBytes(uint8_t* to, const uint8_t* from, int64_t n) {
  if (n >= 8) {
    if (n > 16) {
      std::memcpy(to, from, static_cast<size_t>(n));
      return;
    }
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n >= 2) {
    const uint8_t a = from[0], b = from[n - 2], c = from[n - 1];
    to[0] = a;
    to[n - 2] = b;
    to[n - 1] = c;
  } else if (n == 1) {
    to[0] = from[0];
  }
}

// n symbols (1 or more, no more than the row's room) copied from the rows at `source`.
template <int32_t BITS>
inline void CopySymbols(RowWriter& out, int64_t source, int64_t n) {
  if (BITS == 8) {
    CopyBytes(out.base + out.position, out.base + source, n);
  } else if (((out.position ^ source) & 1) == 0) {
    // Same nibble phase: whole bytes copy as they are.
    uint8_t* to = out.base + (out.position >> 1);
    const uint8_t* from = out.base + (source >> 1);
    int64_t left = n;
    if (out.position & 1) {
      *to++ |= *from++ & 0x0F;
      --left;
    }
    CopyBytes(to, from, left / 2);
    if (left & 1) to[left / 2] = from[left / 2] & 0xF0;
  } else {
    for (int64_t i = 0; i < n; ++i) PutNibble(out.base, out.position + i, NibbleAt(out.base, source + i));
  }
  out.position += n;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool LITTLE_ENDIAN_HOST = true;
#else
constexpr bool LITTLE_ENDIAN_HOST = false;
#endif

// 8 bits a pixel, a string of 1 ... 8 bytes: its first length - 1 bytes from
// `from`, then `last`, in one 8-byte load and store instead of a branch per
// size, the common case of a photo's short strings. The bytes after the
// string are stored back as they were loaded, so nothing beyond the string
// changes (the rows are the caller's, and nothing else writes them during
// the call).
// `from` may be anything readable for 8 bytes when length is 1.
inline void PutShortString(uint8_t* to, const uint8_t* from, int32_t length, uint8_t last) {
  uint64_t copied, kept;
  std::memcpy(&copied, from, 8);
  std::memcpy(&kept, to, 8);
  const int32_t copiedBits = 8 * (length - 1);
  const uint64_t stringMask = ~uint64_t{0} >> (64 - 8 * length);
  const uint64_t word = (copied & ((uint64_t{1} << copiedBits) - 1)) | uint64_t{last} << copiedBits;
  const uint64_t stored = (word & stringMask) | (kept & ~stringMask);
  std::memcpy(to, &stored, 8);
}

template <int32_t BITS>
inline void PutSymbol(RowWriter& out, uint8_t symbol) {
  if (BITS == 8)
    out.base[out.position] = symbol;
  else
    PutNibble(out.base, out.position, symbol);
  ++out.position;
}

// A string that crosses row ends, or has no copy to take it from:
// `source` is its copy's position, or NOWHERE to walk its prefix chain onto
// the stack. Whatever would fall beyond the last row is dropped.
template <int32_t BITS>
RowWriter PlaceAcrossRows(const StringTable& table, RowWriter out, int32_t code, int32_t source) {
  uint8_t stack[STRING_STACK_SIZE];  // the string assembled backwards from its end
  const int32_t length = LengthOf(table.shape[code]);
  const uint8_t* stacked = nullptr;
  int32_t fromRows = length - 1;  // the last symbol comes from the table
  if (source == NOWHERE) {
    // `length` steps along the chain end at the string's first symbol.
    uint8_t* p = stack + STRING_STACK_SIZE;
    for (int32_t c = code, i = 0; i < length; ++i, c = table.prefix[c]) *--p = LastOf(table.shape[c]);
    stacked = p;
    fromRows = 0;
  }
  const int32_t total = stacked != nullptr ? length : fromRows;
  for (int32_t done = 0; done < total && out.rowsLeft > 0;) {
    const int64_t room = out.rowEnd - out.position;
    const int32_t n = total - done < room ? total - done : static_cast<int32_t>(room);
    if (stacked != nullptr) {
      for (int32_t i = 0; i < n; ++i) PutSymbol<BITS>(out, stacked[done + i]);
    } else {
      CopySymbols<BITS>(out, source + done, n);
    }
    done += n;
    if (out.position == out.rowEnd) CompleteRow(out);
  }
  if (stacked == nullptr && out.rowsLeft > 0) {
    PutSymbol<BITS>(out, LastOf(table.shape[code]));
    if (out.position == out.rowEnd) CompleteRow(out);
  }
  return out;
}

// Writes the string of `code` at the current output position, continuing
// across row ends; placedAt receives its position when it went in one piece
// and positions are recorded (NOWHERE otherwise), and is kept as the
// string's newest copy.
template <int32_t BITS, bool COPIES>
DECODER_INLINE void EmitString(const StringTable& table, RowWriter& out, int32_t code, int32_t& placedAt) {
  const uint32_t shape = table.shape[code];
  const int32_t length = LengthOf(shape);
  const int32_t source = COPIES ? table.copyFrom[code] : NOWHERE;
  const int64_t room = out.rowEnd - out.position;
  if (length <= room && (length == 1 || source != NOWHERE)) {
    // Most strings: inside the row, copied from their earlier copy.
    placedAt = COPIES ? static_cast<int32_t>(out.position) : NOWHERE;
    const uint8_t last = LastOf(shape);
    if (BITS == 8 && LITTLE_ENDIAN_HOST && length <= 8 && out.position <= out.wordEnd) {
      uint8_t* to = out.base + out.position;
      PutShortString(to, length > 1 ? out.base + source : to, length, last);
      out.position += length;
    } else {
      if (length > 1) CopySymbols<BITS>(out, source, length - 1);
      PutSymbol<BITS>(out, last);
    }
    if (out.position == out.rowEnd) CompleteRow(out);
  } else {
    placedAt = COPIES && (length <= room || out.contiguous) ? static_cast<int32_t>(out.position) : NOWHERE;
    out = PlaceAcrossRows<BITS>(table, out, code, source);
  }
  if (COPIES) table.copyFrom[code] = placedAt;
}

// Defines entry `next` as previous's string plus the first symbol of code's
// string (code == next, the string the encoder made with its last step:
// previous's own first symbol). previousAt is where previous was just placed.
DECODER_INLINE void DefineEntry(const StringTable& table, int32_t next, int32_t previous, int32_t code,
                                int32_t previousAt) {
  const uint32_t before = table.shape[previous];
  const uint8_t last = FirstOf(table.shape[code == next ? previous : code]);
  // previous's length + 1 and first symbol, this entry's last symbol.
  table.shape[next] = ((before + (1u << 16)) & 0xFFFFFF00u) | last;
  table.copyFrom[next] = previousAt;
  table.prefix[next] = static_cast<uint16_t>(previous);
}

// COPIES: every position fits 32 bits, so strings can be copied from where
// they were placed (any real image; a giant one is decoded by walking only).
template <CodeFlavour FLAVOUR, int32_t BITS, bool COPIES>
int32_t DecodeCodes(const StringTable& table, BitReader reader, RowWriter out, int32_t initialWidth,
                    int64_t* written) {
  // reader and out are this function's own, so that they stay in registers
  // although every symbol is stored through a byte pointer.
  const int32_t clearCode = 1 << (initialWidth - 1);
  const int32_t firstFree = clearCode + 2;
  const int32_t initialThreshold = FLAVOUR == CodeFlavour::High ? (1 << initialWidth) - 1 : 1 << initialWidth;
  constexpr int32_t TABLE_FULL = -1;  // as `next`: every code is beyond it, only a clear may follow
  SetSingleSymbols(table, clearCode);
  // Every way out says how many symbol positions were written.
  const auto finish = [&out, written](int32_t result) {
    *written = out.position;
    return result;
  };
  int32_t code;
  int32_t placedAt = NOWHERE;
  for (;;) {
    // At the start and after every clear: a fresh table, and a first code
    // that must be a single symbol and defines nothing.
    int32_t width = initialWidth;
    int32_t threshold = initialThreshold;
    int32_t next = firstFree;
    do {
      if (!ReadCode<FLAVOUR>(reader, width, code)) return finish(LZW_ENDED_EARLY);
    } while (code == clearCode);
    if (code > clearCode) return finish(code == clearCode + 1 ? LZW_ENDED_EARLY : LZW_BAD_STREAM);
    EmitString<BITS, COPIES>(table, out, code, placedAt);
    if (out.rowsLeft == 0) return finish(LZW_OK);
    int32_t previous = code;
    for (;;) {
      if (!ReadCode<FLAVOUR>(reader, width, code)) return finish(LZW_ENDED_EARLY);
      if (static_cast<uint32_t>(code - clearCode) < 2) {
        if (code == clearCode) break;
        return finish(LZW_ENDED_EARLY);  // END_CODE
      }
      if (code > next) return finish(LZW_BAD_STREAM);  // undefined, or a full table with no clear
      DefineEntry(table, next, previous, code, placedAt);
      if (++next >= threshold) {
        // Widths grow to 12 bits; entry 4095 is the table's last.
        if (width < MAX_CODE_BITS) {
          ++width;
          threshold = width == MAX_CODE_BITS         ? CODE_TABLE_SIZE
                      : FLAVOUR == CodeFlavour::High ? 2 * threshold + 1
                                                     : 2 * threshold;
        } else {
          next = TABLE_FULL;
        }
      }
      EmitString<BITS, COPIES>(table, out, code, placedAt);
      if (out.rowsLeft == 0) return finish(LZW_OK);
      previous = code;
    }
  }
}

template <CodeFlavour FLAVOUR, int32_t BITS>
int32_t Decode(const StringTable& table, const BitReader& reader, const RowWriter& out, int32_t initialWidth,
               bool positionsFit, int64_t* written) {
  return positionsFit ? DecodeCodes<FLAVOUR, BITS, true>(table, reader, out, initialWidth, written)
                      : DecodeCodes<FLAVOUR, BITS, false>(table, reader, out, initialWidth, written);
}

// n symbols (one a byte, each below 16) into n / 2 bytes, a pair a byte,
// left symbol high; an odd last symbol goes in alone with its low nibble 0,
// as the nibble writer would have left it.
void PackRow(const uint8_t* symbols, int64_t n, uint8_t* row) {
  int64_t x = 0;
#if defined(__SSE2__)
  // 32 symbols at a time: each 16-bit lane holds a pair, left symbol in its
  // low byte; the left one shifted to the top nibble joins the right one in
  // the high byte, which moves down, and the lanes close up into 16 bytes.
  const auto pairUp = [](__m128i v) { return _mm_srli_epi16(_mm_or_si128(_mm_slli_epi16(v, 12), v), 8); };
  const auto pack32 = [&](int64_t at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(symbols + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(symbols + at + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + (at >> 1)), _mm_packus_epi16(pairUp(a), pairUp(b)));
  };
  for (; x + 32 <= n; x += 32) pack32(x);
  // A row's rest, when the row has 32 symbols or more: the last 32 pairs
  // again, overlapping bytes already written with the same values.
  const int64_t pairs = n & ~int64_t{1};
  if (x >= 32 && x < pairs) {
    pack32(pairs - 32);
    x = pairs;
  }
#endif
  // Eight symbols at a time: the same in a 64-bit word.
  for (; LITTLE_ENDIAN_HOST && x + 8 <= n; x += 8) {
    uint64_t word;
    std::memcpy(&word, symbols + x, 8);
    uint64_t lanes = ((word & 0x000F000F000F000Full) << 4) | ((word >> 8) & 0x000F000F000F000Full);
    lanes = (lanes | (lanes >> 8)) & 0x0000FFFF0000FFFFull;
    const uint32_t packed = static_cast<uint32_t>(lanes | (lanes >> 16));  // little-endian: first pair lowest
    std::memcpy(row + (x >> 1), &packed, 4);
  }
  for (; x + 1 < n; x += 2) row[x >> 1] = static_cast<uint8_t>((symbols[x] << 4) | symbols[x + 1]);
  if (x < n) row[x >> 1] = static_cast<uint8_t>(symbols[x] << 4);
}

// The first `count` symbols of `scratch` (one a byte, rows of `width`) into
// the caller's 4-bit rows; rows with no padding between them in one go.
void PackNibbles(const uint8_t* scratch, int64_t count, int32_t width, int32_t stride, uint8_t* rows) {
  if (2 * int64_t{stride} == width) {
    PackRow(scratch, count, rows);
    return;
  }
  for (int64_t done = 0; done < count; done += width, scratch += width, rows += stride) {
    PackRow(scratch, count - done < width ? count - done : width, rows);
  }
}

// The first `count` symbols of `scratch` (one a byte, rows of `width`) into
// the caller's 8-bit rows; rows with no padding between them in one go.
void CopyRows(const uint8_t* scratch, int64_t count, int32_t width, int32_t stride, uint8_t* rows) {
  if (stride == width) {
    std::memcpy(rows, scratch, static_cast<size_t>(count));
    return;
  }
  for (int64_t done = 0; done < count; done += width, scratch += width, rows += stride) {
    std::memcpy(rows, scratch, static_cast<size_t>(count - done < width ? count - done : width));
  }
}

int32_t DecodeThroughScratch(const BitReader& reader, uint8_t* firstRow, const CodecImage& image,
                             CodeFlavour flavour, int32_t initialWidth) {
  const int64_t symbols = int64_t{image.width} * image.height;
  uint8_t* scratch = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(SCRATCH_LEAD + symbols)));
  if (scratch == nullptr) return LZW_NO_MEMORY;
  int64_t written = 0;
  const int32_t result =
      DecodeToScratch(reader.next, reader.end - reader.next, flavour, initialWidth, scratch, symbols, &written);
  const int32_t stride = RowStride(image.width, image.bitsPerPixel);
  const uint8_t* decoded = scratch + SCRATCH_LEAD;
  if (flavour == CodeFlavour::Low) PackNibbles(decoded, written, image.width, stride, firstRow);
  else CopyRows(decoded, written, image.width, stride, firstRow);
  std::free(scratch);
  return result;
}

}  // namespace

int32_t LzwDecode(uint8_t* firstRow, const CodecImage& image, CodeFlavour flavour) {
  if (!IsCodableImage(image.width, image.height, image.bitsPerPixel, flavour) || firstRow == nullptr ||
      image.streamSize < 0 || (image.buffer == nullptr && image.streamSize > 0)) {
    return LZW_BAD_IMAGE;
  }
  BitReader reader{image.buffer, image.buffer + image.streamSize, 0, 0};
  int32_t initialWidth = HIGH_INITIAL_WIDTH;
  if (flavour == CodeFlavour::Low) {
    if (image.streamSize < LOW_LEADING_BYTES) return LZW_ENDED_EARLY;
    initialWidth = image.buffer[1];
    if (initialWidth < MIN_INITIAL_WIDTH || initialWidth > MAX_INITIAL_WIDTH) return LZW_BAD_STREAM;
    reader.next += LOW_LEADING_BYTES;
  }
  if (int64_t{image.width} * image.height <= SCRATCH_DECODE_SYMBOLS) {
    return DecodeThroughScratch(reader, firstRow, image, flavour, initialWidth);
  }
  // A giant image: decoded straight into the rows.
  const int32_t entries = TableEntries(reader.end - reader.next, initialWidth);
  // One block, not cleared: see StringTable.
  const size_t entryCount = static_cast<size_t>(entries);
  void* block = std::malloc(entryCount * (sizeof(uint32_t) + sizeof(int32_t) + sizeof(uint16_t)));
  if (block == nullptr) return LZW_NO_MEMORY;
  uint32_t* shape = static_cast<uint32_t*>(block);
  int32_t* copyFrom = reinterpret_cast<int32_t*>(shape + entryCount);
  const StringTable table{shape, copyFrom, reinterpret_cast<uint16_t*>(copyFrom + entryCount)};
  const bool low = flavour == CodeFlavour::Low;
  const int32_t stride = RowStride(image.width, image.bitsPerPixel);
  const int32_t rowPositions = low ? 2 * stride : stride;
  // Rows with no padding between them are written as one long row, so that
  // strings run across their ends in one piece.
  const bool contiguous = rowPositions == image.width;
  const int64_t rowLength = contiguous ? int64_t{image.width} * image.height : image.width;
  // The caller's rows end after the last row's symbols, not its padding.
  const int64_t wordEnd = low ? -1 : int64_t{image.height - 1} * stride + image.width - 8;
  const RowWriter out{firstRow,    0,         rowLength, rowPositions - image.width, image.width,
                      contiguous ? 1 : image.height, contiguous, wordEnd};
  const bool positionsFit = int64_t{image.height} * rowPositions <= INT32_MAX;
  int64_t written = 0;
  const int32_t result =
      low ? Decode<CodeFlavour::Low, LOW_BITS_PER_PIXEL>(table, reader, out, initialWidth, positionsFit, &written)
          : Decode<CodeFlavour::High, HIGH_BITS_PER_PIXEL>(table, reader, out, initialWidth, positionsFit, &written);
  std::free(block);
  return result;
}
