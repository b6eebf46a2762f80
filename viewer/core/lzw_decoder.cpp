#include "viewer/core/lzw_decoder.h"

#include <cstring>

#include "viewer/core/block.h"

// The per-code steps must be inlined into the decoding loop for its state to
// stay in registers; compilers do not always judge so by themselves.
#if defined(__GNUC__)
#define DECODER_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define DECODER_INLINE __forceinline
#else
#define DECODER_INLINE inline
#endif

namespace {

constexpr uint16_t SYMBOL_PREFIX = 0xFFFF;  // the single-symbol codes below CLEAR_CODE
// Every entry is an earlier string plus one symbol, so no string is longer
// than the table has codes; the stack holds the longest.
constexpr int32_t STRING_STACK_SIZE = CODE_TABLE_SIZE;
constexpr int32_t NOWHERE = -1;

// Indexed by code; the codes defined are those below CLEAR_CODE and those
// from FIRST_FREE_CODE up to the next free one. Symbols are kept to 8 bits:
// High's are bytes, and of a Low symbol only the low nibble reaches the rows.
// copyFrom is the position of an earlier copy, in the rows already written,
// of the string without its last symbol (NOWHERE if none is known), so that
// most strings are copied rather than walked.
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

// The code stream's bits, loaded 64 at a time where the stream allows. Only
// the stream's own bits are taken: bytes at or beyond its end load as zero,
// and a code that would need any of them is refused.
struct BitReader {
  const uint8_t* next;  // the next byte to load
  const uint8_t* end;   // the stream's end
  uint64_t bits;        // loaded, unread bits: High from the top down, Low from the bottom up
  int32_t count;        // how many of them
  int64_t bitsLeft;     // stream bits not yet taken
};

template <CodeFlavour FLAVOUR>
inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return FLAVOUR == CodeFlavour::High ? __builtin_bswap64(v) : v;
#else
  v = 0;
  if (FLAVOUR == CodeFlavour::High) {
    for (int32_t i = 0; i < 8; ++i) v = (v << 8) | p[i];
  } else {
    for (int32_t i = 7; i >= 0; --i) v = (v << 8) | p[i];
  }
  return v;
#endif
}

template <CodeFlavour FLAVOUR>
inline void Refill(BitReader& reader) {
  if (reader.end - reader.next >= 8) {
    // The whole bytes that fit go in; the part byte after them is loaded again next time.
    const uint64_t word = Load64<FLAVOUR>(reader.next);
    reader.bits |= FLAVOUR == CodeFlavour::High ? word >> reader.count : word << reader.count;
    reader.next += (63 - reader.count) >> 3;
    reader.count |= 56;
    return;
  }
  while (reader.count <= 56) {
    const uint64_t byte = reader.next < reader.end ? *reader.next++ : 0;
    reader.bits |= FLAVOUR == CodeFlavour::High ? byte << (56 - reader.count) : byte << reader.count;
    reader.count += 8;
  }
}

// Reads the next code of `width` bits; false when it does not lie wholly
// within the stream.
template <CodeFlavour FLAVOUR>
DECODER_INLINE bool ReadCode(BitReader& reader, int32_t width, int32_t& code) {
  if (reader.bitsLeft < width) return false;
  reader.bitsLeft -= width;
  if (reader.count < width) Refill<FLAVOUR>(reader);
  if (FLAVOUR == CodeFlavour::High) {
    code = static_cast<int32_t>(reader.bits >> (64 - width));
    reader.bits <<= width;
  } else {
    code = static_cast<int32_t>(reader.bits & ((uint64_t{1} << width) - 1));
    reader.bits >>= width;
  }
  reader.count -= width;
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
inline void PutNibble(uint8_t* row, int32_t x, uint8_t symbol) {
  uint8_t& byte = row[x >> 1];
  if (x & 1) byte |= symbol & 0x0F;
  else byte = static_cast<uint8_t>(symbol << 4);
}

inline uint8_t NibbleAt(const uint8_t* base, int64_t position) {
  const uint8_t byte = base[position >> 1];
  return (position & 1) ? byte & 0x0F : byte >> 4;
}

// Copies n bytes from an earlier part of the rows that ends at or before
// `to`; the short strings, the most common, in two overlapping moves each
// instead of a library call or a loop.
inline void CopyBytes(uint8_t* to, const uint8_t* from, int32_t n) {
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

// n symbols copied from the rows at `position` into the current row (no
// more than its room).
template <int32_t BITS>
inline void CopySymbols(RowWriter& out, int64_t position, int32_t n) {
  if (BITS == 8) {
    CopyBytes(out.row + out.x, out.base + position, n);
  } else {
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
  }
  out.x += n;
}

template <int32_t BITS>
inline void PutSymbol(RowWriter& out, uint8_t symbol) {
  if (BITS == 8) out.row[out.x] = symbol;
  else PutNibble(out.row, out.x, symbol);
  ++out.x;
}

// A string that crosses row ends, or has no copy to take it from:
// `source` is its copy's position, or NOWHERE to walk its prefix chain onto
// the stack. Whatever would fall beyond the last row is dropped.
template <int32_t BITS>
RowWriter PlaceAcrossRows(DecoderWorkspace& work, RowWriter out, int32_t code, int32_t source) {
  const StringTable& table = work.table;
  const int32_t length = table.length[code];
  const uint8_t* stacked = nullptr;
  int32_t copyLength = length - 1;  // from the rows; the last symbol comes from the table
  if (source == NOWHERE) {
    // `length` steps along the chain end at the string's first symbol.
    uint8_t* p = work.stack + STRING_STACK_SIZE;
    for (int32_t c = code, i = 0; i < length; ++i, c = table.prefix[c]) *--p = table.last[c];
    stacked = p;
    copyLength = length;
  }
  const uint8_t last = table.last[code];
  for (int32_t done = 0; done < copyLength && out.rowsLeft > 0;) {
    const int32_t room = out.width - out.x;
    const int32_t n = copyLength - done < room ? copyLength - done : room;
    if (stacked != nullptr) {
      for (int32_t i = 0; i < n; ++i) PutSymbol<BITS>(out, stacked[done + i]);
    } else {
      CopySymbols<BITS>(out, source + done, n);
    }
    done += n;
    if (out.x == out.width) CompleteRow(out);
  }
  if (stacked == nullptr && out.rowsLeft > 0) {
    PutSymbol<BITS>(out, last);
    if (out.x == out.width) CompleteRow(out);
  }
  return out;
}

void InitialiseTable(StringTable& table, int32_t clearCode) {
  for (int32_t c = 0; c < clearCode; ++c) {
    table.prefix[c] = SYMBOL_PREFIX;
    table.last[c] = table.first[c] = static_cast<uint8_t>(c);
    table.length[c] = 1;
    table.copyFrom[c] = NOWHERE;
  }
}

// Defines entry `next` as previous's string plus the first symbol of code's
// string (code == next, the string the encoder made with its last step:
// previous's own first symbol). previousAt is where previous was just placed.
DECODER_INLINE void DefineEntry(StringTable& table, int32_t next, int32_t previous, int32_t code, int32_t previousAt) {
  table.last[next] = code == next ? table.first[previous] : table.first[code];
  table.prefix[next] = static_cast<uint16_t>(previous);
  table.first[next] = table.first[previous];
  table.length[next] = static_cast<uint16_t>(table.length[previous] + 1);
  table.copyFrom[next] = previousAt;
}

// Writes the string of `code` at the current output position, continuing
// across row ends; placedAt receives its position when it went in one piece
// (NOWHERE otherwise) and is recorded as the string's newest copy.
template <int32_t BITS>
DECODER_INLINE void EmitString(DecoderWorkspace& work, RowWriter& out, int32_t code, int32_t& placedAt) {
  StringTable& table = work.table;
  const int32_t length = table.length[code];
  const int32_t source = table.copyFrom[code];
  const int32_t room = out.width - out.x;
  placedAt = out.positioned && (length <= room || out.contiguous) ? static_cast<int32_t>(out.rowPosition + out.x)
                                                                    : NOWHERE;
  if (length <= room && (length == 1 || source != NOWHERE)) {
    // Most strings: inside the row, copied from their earlier copy.
    const uint8_t last = table.last[code];
    if (length > 1) CopySymbols<BITS>(out, source, length - 1);
    PutSymbol<BITS>(out, last);
    if (out.x == out.width) CompleteRow(out);
  } else {
    out = PlaceAcrossRows<BITS>(work, out, code, source);
  }
  if (placedAt != NOWHERE) table.copyFrom[code] = placedAt;
}

template <CodeFlavour FLAVOUR, int32_t BITS>
int32_t DecodeCodes(DecoderWorkspace& work, BitReader reader, RowWriter out, int32_t initialWidth) {
  // reader and out are this function's own, so that they stay in registers
  // although every symbol is stored through a byte pointer.
  StringTable& table = work.table;
  const int32_t clearCode = 1 << (initialWidth - 1);
  const int32_t endCode = clearCode + 1;
  const int32_t firstFree = clearCode + 2;
  const int32_t initialThreshold = FLAVOUR == CodeFlavour::High ? (1 << initialWidth) - 1 : 1 << initialWidth;
  InitialiseTable(table, clearCode);
  int32_t code;
  int32_t placedAt = NOWHERE;
  for (;;) {
    // At the start and after every clear: a fresh table, and a first code
    // that must be a single symbol and defines nothing.
    int32_t width = initialWidth;
    int32_t threshold = initialThreshold;
    int32_t next = firstFree;
    do {
      if (!ReadCode<FLAVOUR>(reader, width, code)) return LZW_ENDED_EARLY;
    } while (code == clearCode);
    if (code == endCode) return LZW_ENDED_EARLY;
    if (code > endCode) return LZW_BAD_STREAM;
    EmitString<BITS>(work, out, code, placedAt);
    if (out.rowsLeft == 0) return LZW_OK;
    int32_t previous = code;
    for (;;) {
      if (!ReadCode<FLAVOUR>(reader, width, code)) return LZW_ENDED_EARLY;
      if (code == clearCode) break;
      if (code == endCode) return LZW_ENDED_EARLY;
      // Beyond the next free code is undefined; a full table must be
      // followed by a clear, as there is no entry 4096.
      if (code > next || next >= CODE_TABLE_SIZE) return LZW_BAD_STREAM;
      DefineEntry(table, next, previous, code, placedAt);
      if (++next >= threshold && width < MAX_CODE_BITS) {
        ++width;
        threshold = FLAVOUR == CodeFlavour::High ? 2 * threshold + 1 : 2 * threshold;
      }
      EmitString<BITS>(work, out, code, placedAt);
      if (out.rowsLeft == 0) return LZW_OK;
      previous = code;
    }
  }
}

}  // namespace

int32_t LzwDecode(uint8_t* firstRow, const CodecImage& image, CodeFlavour flavour) {
  if (!IsCodableImage(image.width, image.height, image.bitsPerPixel, flavour) || firstRow == nullptr ||
      image.streamSize < 0 || (image.buffer == nullptr && image.streamSize > 0)) {
    return LZW_BAD_IMAGE;
  }
  BitReader reader{image.buffer, image.buffer + image.streamSize, 0, 0, int64_t{image.streamSize} * 8};
  int32_t initialWidth = HIGH_INITIAL_WIDTH;
  if (flavour == CodeFlavour::Low) {
    if (image.streamSize < LOW_LEADING_BYTES) return LZW_ENDED_EARLY;
    initialWidth = image.buffer[1];
    if (initialWidth < MIN_INITIAL_WIDTH || initialWidth > MAX_INITIAL_WIDTH) return LZW_BAD_STREAM;
    reader.next += LOW_LEADING_BYTES;
    reader.bitsLeft -= LOW_LEADING_BYTES * 8;
  }
  DecoderWorkspace* work = reinterpret_cast<DecoderWorkspace*>(BlockAllocate(sizeof(DecoderWorkspace)));
  if (work == nullptr) return LZW_NO_MEMORY;
  const bool low = flavour == CodeFlavour::Low;
  const int32_t stride = RowStride(image.width, image.bitsPerPixel);
  const int32_t symbolStride = low ? 2 * stride : stride;
  const RowWriter out{firstRow, firstRow, 0, image.width, stride, image.height, 0, symbolStride,
                      symbolStride == image.width, int64_t{image.height} * symbolStride <= INT32_MAX};
  const int32_t result = low ? DecodeCodes<CodeFlavour::Low, LOW_BITS_PER_PIXEL>(*work, reader, out, initialWidth)
                             : DecodeCodes<CodeFlavour::High, HIGH_BITS_PER_PIXEL>(*work, reader, out, initialWidth);
  BlockRelease(work);
  return result;
}
