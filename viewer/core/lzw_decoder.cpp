#include "viewer/core/lzw_decoder.h"

#include <cstring>

#include "viewer/core/block.h"

namespace {

constexpr uint16_t SYMBOL_PREFIX = 0xFFFF;  // the single-symbol codes below CLEAR_CODE
// Every entry is an earlier string plus one symbol, so no string is longer
// than the table has codes; the stack holds the longest.
constexpr int32_t STRING_STACK_SIZE = CODE_TABLE_SIZE;
constexpr int32_t NOWHERE = -1;

// Indexed by code; the codes defined are those below CLEAR_CODE and those
// from FIRST_FREE_CODE up to the next free one. Symbols are kept to 8 bits: High's are bytes, and of a
// Low symbol only the low nibble reaches the rows. copyFrom is the position
// of an earlier copy, in the rows already written, of the string without its
// last symbol, so that most strings are copied instead of walked.
struct StringTable {
  uint16_t prefix[CODE_TABLE_SIZE];
  uint16_t length[CODE_TABLE_SIZE];
  uint8_t first[CODE_TABLE_SIZE];
  uint8_t last[CODE_TABLE_SIZE];
  int32_t copyFrom[CODE_TABLE_SIZE];
};

struct DecoderWorkspace {
  StringTable table;
  uint8_t stack[STRING_STACK_SIZE];  // a string assembled backwards from its end
};

struct CodeReader {
  const uint8_t* bytes;
  int64_t size;     // bytes in the stream; any further byte reads as zero
  int64_t bitPos;   // next bit, counted from byte 0
};

// Reads the next code of `width` bits; false when it does not lie wholly
// within the stream. Four bytes are read from the code's first byte, those
// at or beyond the stream's end counting as zero.
template <CodeFlavour FLAVOUR>
inline bool ReadCode(CodeReader& reader, int32_t width, int32_t& code) {
  if (reader.bitPos + width > reader.size * 8) return false;
  const int64_t k = reader.bitPos >> 3;
  const int32_t b = static_cast<int32_t>(reader.bitPos & 7);
  const uint8_t* p = reader.bytes + k;
  uint32_t b0 = p[0], b1 = 0, b2 = 0, b3 = 0;
  if (k + 4 <= reader.size) {
    b1 = p[1], b2 = p[2], b3 = p[3];
  } else {
    if (k + 1 < reader.size) b1 = p[1];
    if (k + 2 < reader.size) b2 = p[2];
  }
  if (FLAVOUR == CodeFlavour::High) {
    const uint32_t word = (b0 << 24) | (b1 << 16) | (b2 << 8) | b3;
    code = static_cast<int32_t>(static_cast<uint32_t>(word << b) >> (32 - width));
  } else {
    const uint32_t word = b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
    code = static_cast<int32_t>((word >> b) & ((uint32_t{1} << width) - 1));
  }
  reader.bitPos += width;
  return true;
}

// Output positions count symbols from the first row's first symbol; a row
// takes `symbolStride` positions (its stride in bytes, or in nibbles).
struct RowWriter {
  uint8_t* base;          // the first row
  uint8_t* row;           // the row being written
  int32_t x;              // symbols already in it
  int32_t width;          // symbols a row
  int32_t stride;         // bytes from row to row
  int32_t rowsLeft;       // rows not yet complete, this one included
  int64_t rowPosition;    // position of the row's first symbol
  int32_t symbolStride;
  bool contiguous;        // no padding between rows: a string stays in one piece across them
  bool positioned;        // every position fits 32 bits, so copies can be recorded
};

// Called when the row's last symbol is in; the padding is stepped over here,
// never written, and nothing moves past the last row.
inline void CompleteRow(RowWriter& out) {
  if (--out.rowsLeft > 0) {
    out.row += out.stride;
    out.rowPosition += out.symbolStride;
    out.x = 0;
  }
}

// 4 bits a pixel: an even position stores symbol * 16 (the low nibble
// becomes 0), an odd one ORs the symbol in.
inline void PutNibble(uint8_t* rowStart, int32_t x, uint8_t symbol) {
  uint8_t& byte = rowStart[x >> 1];
  if (x & 1) byte |= symbol & 0x0F;
  else byte = static_cast<uint8_t>(symbol << 4);
}

inline uint8_t NibbleAt(const uint8_t* base, int64_t position) {
  const uint8_t byte = base[position >> 1];
  return (position & 1) ? byte & 0x0F : byte >> 4;
}

// Copies n bytes from an earlier, non-overlapping part of the rows; short
// strings, the most common, without a library call.
inline void CopyBytes(uint8_t* to, const uint8_t* from, int32_t n) {
  if (n > 16) {
    std::memcpy(to, from, static_cast<size_t>(n));
    return;
  }
  for (int32_t i = 0; i < n; ++i) to[i] = from[i];
}

// n symbols (no more than the row's room) from `from` into the current row.
template <int32_t BITS>
void PutSymbols(RowWriter& out, const uint8_t* from, int32_t n) {
  if (BITS == 8) {
    CopyBytes(out.row + out.x, from, n);
  } else {
    for (int32_t i = 0; i < n; ++i) PutNibble(out.row, out.x + i, from[i]);
  }
  out.x += n;
}

// n symbols (no more than the row's room) copied from the rows at `position`.
template <int32_t BITS>
void CopySymbols(RowWriter& out, int64_t position, int32_t n) {
  if (BITS == 8) {
    CopyBytes(out.row + out.x, out.base + position, n);
    out.x += n;
    return;
  }
  const int64_t target = out.rowPosition + out.x;
  if (((target ^ position) & 1) == 0) {
    // Same nibble phase: whole bytes copy as they are.
    uint8_t* to = out.base + (target >> 1);
    const uint8_t* from = out.base + (position >> 1);
    int32_t left = n;
    if (target & 1) {
      *to++ |= *from++ & 0x0F;
      --left;
    }
    CopyBytes(to, from, left / 2);
    if (left & 1) to[left / 2] = from[left / 2] & 0xF0;
  } else {
    for (int32_t i = 0; i < n; ++i) PutNibble(out.row, out.x + i, NibbleAt(out.base, position + i));
  }
  out.x += n;
}

// Symbols from the stack or from the rows, continuing across row ends;
// whatever would fall beyond the last row is dropped.
template <int32_t BITS>
void PlaceFromStack(RowWriter& out, const uint8_t* symbols, int32_t length) {
  while (length > 0 && out.rowsLeft > 0) {
    const int32_t room = out.width - out.x;
    const int32_t n = length < room ? length : room;
    PutSymbols<BITS>(out, symbols, n);
    symbols += n;
    length -= n;
    if (out.x == out.width) CompleteRow(out);
  }
}

template <int32_t BITS>
void PlaceFromRows(RowWriter& out, int64_t position, int32_t length) {
  while (length > 0 && out.rowsLeft > 0) {
    const int32_t room = out.width - out.x;
    const int32_t n = length < room ? length : room;
    CopySymbols<BITS>(out, position, n);
    position += n;
    length -= n;
    if (out.x == out.width) CompleteRow(out);
  }
}

template <int32_t BITS>
inline void PlaceSymbol(RowWriter& out, uint8_t symbol) {
  if (out.rowsLeft == 0) return;
  if (BITS == 8) out.row[out.x] = symbol;
  else PutNibble(out.row, out.x, symbol);
  if (++out.x == out.width) CompleteRow(out);
}

// Writes the string of `code` at the current output position, continuing
// across row ends, and reports where it went (NOWHERE when it is not in one
// piece). False when the string does not fit the string stack.
template <int32_t BITS>
bool EmitString(DecoderWorkspace& work, RowWriter& out, int32_t code, int32_t& placedAt) {
  StringTable& table = work.table;
  const int32_t length = table.length[code];
  if (length > STRING_STACK_SIZE) return false;
  const bool onePiece = length <= out.width - out.x || out.contiguous;
  placedAt = onePiece && out.positioned ? static_cast<int32_t>(out.rowPosition + out.x) : NOWHERE;
  const int32_t copyFrom = table.copyFrom[code];
  if (length == 1) {
    PlaceSymbol<BITS>(out, table.last[code]);
  } else if (copyFrom != NOWHERE) {
    PlaceFromRows<BITS>(out, copyFrom, length - 1);
    PlaceSymbol<BITS>(out, table.last[code]);
  } else {
    // Walk the prefix chain: `length` steps end at the string's first symbol.
    uint8_t* p = work.stack + STRING_STACK_SIZE;
    for (int32_t c = code, i = 0; i < length; ++i, c = table.prefix[c]) *--p = table.last[c];
    PlaceFromStack<BITS>(out, p, length);
  }
  if (placedAt != NOWHERE) table.copyFrom[code] = placedAt;
  return true;
}

void InitialiseTable(StringTable& table, int32_t clearCode) {
  for (int32_t c = 0; c < clearCode; ++c) {
    table.prefix[c] = SYMBOL_PREFIX;
    table.last[c] = table.first[c] = static_cast<uint8_t>(c);
    table.length[c] = 1;
  }
}

// Defines entry `next` as previous's string plus the first symbol of code's
// string (code == next, the string the encoder made with its last step:
// previous's own first symbol). previousAt is where previous was just placed.
inline void DefineEntry(StringTable& table, int32_t next, int32_t previous, int32_t code, int32_t previousAt) {
  table.last[next] = code == next ? table.first[previous] : table.first[code];
  table.prefix[next] = static_cast<uint16_t>(previous);
  table.first[next] = table.first[previous];
  table.length[next] = static_cast<uint16_t>(table.length[previous] + 1);
  table.copyFrom[next] = previousAt;
}

template <CodeFlavour FLAVOUR, int32_t BITS>
int32_t DecodeCodes(DecoderWorkspace& work, CodeReader& reader, RowWriter& out, int32_t initialWidth) {
  StringTable& table = work.table;
  const int32_t clearCode = 1 << (initialWidth - 1);
  const int32_t endCode = clearCode + 1;
  const int32_t firstFree = clearCode + 2;
  const int32_t initialThreshold = FLAVOUR == CodeFlavour::High ? (1 << initialWidth) - 1 : 1 << initialWidth;
  InitialiseTable(table, clearCode);
  int32_t width = initialWidth;
  int32_t threshold = initialThreshold;
  int32_t next = firstFree;
  int32_t previous = -1;  // none right after a clear
  int32_t previousAt = NOWHERE;
  for (;;) {
    int32_t code;
    if (!ReadCode<FLAVOUR>(reader, width, code)) return LZW_ENDED_EARLY;
    if (code == clearCode) {
      width = initialWidth;
      threshold = initialThreshold;
      next = firstFree;
      previous = -1;
      continue;
    }
    if (code == endCode) return LZW_ENDED_EARLY;
    // Undefined: beyond the next free code, or the next free code with no previous string.
    if (code > next || (code == next && previous < 0)) return LZW_BAD_STREAM;
    if (previous >= 0) {
      // A full table must be followed by a clear; there is no entry 4096.
      if (next >= CODE_TABLE_SIZE) return LZW_BAD_STREAM;
      DefineEntry(table, next, previous, code, previousAt);
      ++next;
      if (next >= threshold && width < MAX_CODE_BITS) {
        ++width;
        threshold = FLAVOUR == CodeFlavour::High ? 2 * threshold + 1 : 2 * threshold;
      }
    }
    if (!EmitString<BITS>(work, out, code, previousAt)) return LZW_BAD_STREAM;
    previous = code;
    if (out.rowsLeft == 0) return LZW_OK;
  }
}

}  // namespace

int32_t LzwDecode(uint8_t* firstRow, const CodecImage& image, CodeFlavour flavour) {
  if (!IsCodableImage(image.width, image.height, image.bitsPerPixel, flavour) || firstRow == nullptr ||
      image.streamSize < 0 || (image.buffer == nullptr && image.streamSize > 0)) {
    return LZW_BAD_IMAGE;
  }
  CodeReader reader{image.buffer, image.streamSize, 0};
  int32_t initialWidth = HIGH_INITIAL_WIDTH;
  if (flavour == CodeFlavour::Low) {
    if (image.streamSize < LOW_LEADING_BYTES) return LZW_ENDED_EARLY;
    initialWidth = image.buffer[1];
    if (initialWidth < MIN_INITIAL_WIDTH || initialWidth > MAX_INITIAL_WIDTH) return LZW_BAD_STREAM;
    reader.bitPos = LOW_LEADING_BYTES * 8;
  }
  DecoderWorkspace* work = reinterpret_cast<DecoderWorkspace*>(BlockAllocate(sizeof(DecoderWorkspace)));
  if (work == nullptr) return LZW_NO_MEMORY;
  const bool low = flavour == CodeFlavour::Low;
  const int32_t stride = RowStride(image.width, image.bitsPerPixel);
  const int32_t symbolStride = low ? 2 * stride : stride;
  RowWriter out{firstRow, firstRow, 0, image.width, stride, image.height, 0, symbolStride,
                symbolStride == image.width, int64_t{image.height} * symbolStride <= INT32_MAX};
  const int32_t result = low ? DecodeCodes<CodeFlavour::Low, LOW_BITS_PER_PIXEL>(*work, reader, out, initialWidth)
                             : DecodeCodes<CodeFlavour::High, HIGH_BITS_PER_PIXEL>(*work, reader, out, initialWidth);
  BlockRelease(work);
  return result;
}
