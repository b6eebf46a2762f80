#include "viewer/core/lzw_decoder.h"

#include <cstring>

#include "viewer/core/block.h"

namespace {

constexpr uint16_t SYMBOL_PREFIX = 0xFFFF;     // the single-symbol codes below CLEAR_CODE
constexpr uint16_t UNDEFINED_PREFIX = 0xFFFE;  // not defined since the last clear
constexpr int32_t STRING_STACK_SIZE = 65536;

// Indexed by code. prefix, last and first define the strings; length and
// uniform (all symbols of the string the same) let a string be placed in bulk,
// since runs of one symbol are most of a frame's delta.
struct StringTable {
  uint16_t prefix[CODE_TABLE_SIZE];
  uint16_t last[CODE_TABLE_SIZE];
  uint16_t first[CODE_TABLE_SIZE];
  uint16_t length[CODE_TABLE_SIZE];
  uint8_t uniform[CODE_TABLE_SIZE];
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
// within the stream.
template <CodeFlavour FLAVOUR>
inline bool ReadCode(CodeReader& reader, int32_t width, int32_t& code) {
  if (reader.bitPos + width > reader.size * 8) return false;
  const int64_t k = reader.bitPos >> 3;
  const int32_t b = static_cast<int32_t>(reader.bitPos & 7);
  uint8_t window[4] = {0, 0, 0, 0};
  const int64_t available = reader.size - k;
  std::memcpy(window, reader.bytes + k, available >= 4 ? 4 : static_cast<size_t>(available));
  if (FLAVOUR == CodeFlavour::High) {
    const uint32_t word = (uint32_t{window[0]} << 24) | (uint32_t{window[1]} << 16) |
                          (uint32_t{window[2]} << 8) | window[3];
    code = static_cast<int32_t>(static_cast<uint32_t>(word << b) >> (32 - width));
  } else {
    const uint32_t word = window[0] | (uint32_t{window[1]} << 8) | (uint32_t{window[2]} << 16) |
                          (uint32_t{window[3]} << 24);
    code = static_cast<int32_t>((word >> b) & ((uint32_t{1} << width) - 1));
  }
  reader.bitPos += width;
  return true;
}

struct RowWriter {
  uint8_t* row;       // the row being written
  int32_t x;          // symbols already in it
  int32_t width;      // symbols a row
  int32_t stride;     // bytes from row to row
  int32_t rowsLeft;   // rows not yet complete, this one included
};

// Called when the row's last symbol is in; the padding is stepped over here,
// never written, and nothing moves past the last row.
inline void CompleteRow(RowWriter& out) {
  if (--out.rowsLeft > 0) {
    out.row += out.stride;
    out.x = 0;
  }
}

// n symbols (n no more than the row's room) into the current row. 4 bits a
// pixel: an even position stores symbol * 16, an odd one ORs the symbol in.
template <int32_t BITS>
inline void PutSymbols(RowWriter& out, const uint8_t* symbols, int32_t n) {
  if (BITS == 8) {
    std::memcpy(out.row + out.x, symbols, static_cast<size_t>(n));
  } else {
    uint8_t* p = out.row + (out.x >> 1);
    int32_t i = 0;
    if (out.x & 1) {
      *p++ |= symbols[0] & 0x0F;
      i = 1;
    }
    for (; i + 1 < n; i += 2) *p++ = static_cast<uint8_t>((symbols[i] << 4) | (symbols[i + 1] & 0x0F));
    if (i < n) *p = static_cast<uint8_t>(symbols[i] << 4);
  }
  out.x += n;
}

template <int32_t BITS>
inline void FillSymbols(RowWriter& out, uint8_t symbol, int32_t n) {
  if (BITS == 8) {
    std::memset(out.row + out.x, symbol, static_cast<size_t>(n));
  } else {
    const uint8_t nibble = symbol & 0x0F;
    uint8_t* p = out.row + (out.x >> 1);
    int32_t left = n;
    if (out.x & 1) {
      *p++ |= nibble;
      --left;
    }
    std::memset(p, nibble * 0x11, static_cast<size_t>(left / 2));
    if (left & 1) p[left / 2] = static_cast<uint8_t>(nibble << 4);
  }
  out.x += n;
}

// Symbols from `symbols` (or `length` copies of `fill` when symbols is null),
// continuing across row ends; whatever would fall beyond the last row is dropped.
template <int32_t BITS>
void PlaceAcrossRows(RowWriter& out, const uint8_t* symbols, uint8_t fill, int32_t length) {
  while (length > 0 && out.rowsLeft > 0) {
    const int32_t room = out.width - out.x;
    const int32_t n = length < room ? length : room;
    if (symbols != nullptr) {
      PutSymbols<BITS>(out, symbols, n);
      symbols += n;
    } else {
      FillSymbols<BITS>(out, fill, n);
    }
    length -= n;
    if (out.x == out.width) CompleteRow(out);
  }
}

// Writes the string of `code` at the current output position; false when it
// does not fit the string stack.
template <int32_t BITS>
bool EmitString(DecoderWorkspace& work, RowWriter& out, int32_t code) {
  const StringTable& table = work.table;
  const int32_t length = table.length[code];
  if (length > STRING_STACK_SIZE) return false;
  if (table.uniform[code]) {
    PlaceAcrossRows<BITS>(out, nullptr, static_cast<uint8_t>(table.first[code]), length);
    return true;
  }
  // A string inside the row is written backwards in place; any other goes
  // through the stack. The table holds every string's prefix chain to its
  // length, so `length` steps end at the string's single first symbol.
  uint8_t* end;
  if (BITS == 8 && length <= out.width - out.x) {
    end = out.row + out.x + length;
  } else {
    end = work.stack + STRING_STACK_SIZE;
  }
  uint8_t* p = end;
  for (int32_t c = code, i = 0; i < length; ++i, c = table.prefix[c]) *--p = static_cast<uint8_t>(table.last[c]);
  if (end == work.stack + STRING_STACK_SIZE) {
    PlaceAcrossRows<BITS>(out, p, 0, length);
  } else {
    out.x += length;
    if (out.x == out.width) CompleteRow(out);
  }
  return true;
}

void InitialiseTable(StringTable& table, int32_t clearCode) {
  for (int32_t c = 0; c < clearCode; ++c) {
    table.prefix[c] = SYMBOL_PREFIX;
    table.last[c] = table.first[c] = static_cast<uint16_t>(c);
    table.length[c] = 1;
    table.uniform[c] = 1;
  }
  for (int32_t c = clearCode; c < CODE_TABLE_SIZE; ++c) table.prefix[c] = UNDEFINED_PREFIX;
}

// Defines entry `next` as previous's string plus the first symbol of code's
// string (code == next: previous's own first symbol).
void DefineEntry(StringTable& table, int32_t next, int32_t previous, int32_t code) {
  const uint16_t firstOfPrevious = table.first[previous];
  const uint16_t lastSymbol = table.prefix[code] == UNDEFINED_PREFIX ? firstOfPrevious : table.first[code];
  table.prefix[next] = static_cast<uint16_t>(previous);
  table.last[next] = lastSymbol;
  table.first[next] = firstOfPrevious;
  table.length[next] = static_cast<uint16_t>(table.length[previous] + 1);
  table.uniform[next] = table.uniform[previous] && lastSymbol == firstOfPrevious;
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
  for (;;) {
    int32_t code;
    if (!ReadCode<FLAVOUR>(reader, width, code)) return LZW_ENDED_EARLY;
    if (code == clearCode) {
      for (int32_t c = firstFree; c < next; ++c) table.prefix[c] = UNDEFINED_PREFIX;
      width = initialWidth;
      threshold = initialThreshold;
      next = firstFree;
      previous = -1;
      continue;
    }
    if (code == endCode) return LZW_ENDED_EARLY;
    if (table.prefix[code] == UNDEFINED_PREFIX && (previous < 0 || code != next)) return LZW_BAD_STREAM;
    if (previous >= 0) {
      // A full table must be followed by a clear; there is no entry 4096.
      if (next >= CODE_TABLE_SIZE) return LZW_BAD_STREAM;
      DefineEntry(table, next, previous, code);
      ++next;
      if (next >= threshold && width < MAX_CODE_BITS) {
        ++width;
        threshold = FLAVOUR == CodeFlavour::High ? 2 * threshold + 1 : 2 * threshold;
      }
    }
    if (!EmitString<BITS>(work, out, code)) return LZW_BAD_STREAM;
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
  RowWriter out{firstRow, 0, image.width, RowStride(image.width, image.bitsPerPixel), image.height};
  const int32_t result = flavour == CodeFlavour::High
                             ? DecodeCodes<CodeFlavour::High, HIGH_BITS_PER_PIXEL>(*work, reader, out, initialWidth)
                             : DecodeCodes<CodeFlavour::Low, LOW_BITS_PER_PIXEL>(*work, reader, out, initialWidth);
  BlockRelease(work);
  return result;
}
