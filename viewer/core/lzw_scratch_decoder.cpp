#include "viewer/core/lzw_scratch_decoder.h"

#include <cstdlib>
#include <cstring>

#include "viewer/core/lzw_bit_reader.h"

namespace {

using namespace lzw_decoding;

// The string of each code: its shape (from the top: length, 16 bits; first
// and last symbol, 8 each), its symbols themselves when it has at most 8
// (the first in the lowest byte), and where a copy of it without its last
// symbol lies in the scratch. The strings of more than 8 symbols are copied
// from there; in one long scratch row every string goes in one piece, so a
// copy is always known. Entries are set before they are read, so the arrays
// are not cleared when obtained.
struct Strings {
  uint64_t* text;
  uint32_t* shape;
  int32_t* copyFrom;
};

constexpr int32_t INLINE_SYMBOLS = 8;

inline int32_t LengthOf(uint32_t shape) { return static_cast<int32_t>(shape >> 16); }
inline uint8_t FirstOf(uint32_t shape) { return static_cast<uint8_t>(shape >> 8); }
inline uint8_t LastOf(uint32_t shape) { return static_cast<uint8_t>(shape); }

inline void Store64(uint8_t* to, uint64_t value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(to, &value, 8);
#else
  for (int32_t i = 0; i < 8; ++i) to[i] = static_cast<uint8_t>(value >> (8 * i));
#endif
}

// n bytes from an earlier, disjoint part of the scratch; the tail of the
// last word may run past n (into bytes still to be written, or the slack).
inline void CopyForward(uint8_t* to, const uint8_t* from, int32_t n) {
  if (n <= 16) {
    uint64_t word;
    std::memcpy(&word, from, 8);
    std::memcpy(to, &word, 8);
    if (n > 8) {
      std::memcpy(&word, from + 8, 8);
      std::memcpy(to + 8, &word, 8);
    }
    return;
  }
  std::memcpy(to, from, static_cast<size_t>(n));
}

// Entry `next`: previous's string plus the first symbol of code's string (of
// previous's own when code is next, the string the encoder made with its last
// step). previousAt is where previous was just placed.
DECODER_INLINE void DefineEntry(const Strings& t, int32_t next, int32_t previous, int32_t code, int32_t previousAt) {
  const uint32_t before = t.shape[previous];
  const uint32_t previousLength = before >> 16;
  const uint8_t last = FirstOf(t.shape[code == next ? previous : code]);
  t.shape[next] = ((before + (1u << 16)) & 0xFFFFFF00u) | last;
  t.copyFrom[next] = previousAt;
  t.text[next] = previousLength < INLINE_SYMBOLS ? t.text[previous] | uint64_t{last} << (8 * previousLength) : 0;
}

// Places code's string at `at`, of which only `room` symbols are needed when
// the image's end cuts it; returns its length. Writes stay within the slack.
DECODER_INLINE int32_t PlaceString(const Strings& t, uint8_t* scratch, int64_t at, int64_t room, int32_t code) {
  const uint32_t shape = t.shape[code];
  const int32_t length = LengthOf(shape);
  if (length <= INLINE_SYMBOLS) {
    Store64(scratch + at, t.text[code]);
  } else if (length <= room) {
    CopyForward(scratch + at, scratch + t.copyFrom[code], length - 1);
    scratch[at + length - 1] = LastOf(shape);
  } else {
    CopyForward(scratch + at, scratch + t.copyFrom[code], static_cast<int32_t>(room));
  }
  return length;
}

// Everything the loop touches is a local whose address is not taken: the
// symbol stores go through a byte pointer, which could otherwise alias any
// of it and force a reload after every store.
template <CodeFlavour FLAVOUR>
int32_t DecodeCodes(const Strings& strings, BitReader reader, uint8_t* scratch, int64_t total, int32_t initialWidth,
                    int64_t* written) {
  const Strings t = strings;
  const int32_t clearCode = 1 << (initialWidth - 1);
  const int32_t firstFree = clearCode + 2;
  const int32_t initialThreshold = FLAVOUR == CodeFlavour::High ? (1 << initialWidth) - 1 : 1 << initialWidth;
  constexpr int32_t TABLE_FULL = -1;  // as `next`: every code is beyond it, only a clear may follow
  for (int32_t c = 0; c < clearCode; ++c) {
    t.shape[c] = static_cast<uint32_t>(1 << 16 | (c & 0xFF) << 8 | (c & 0xFF));
    t.text[c] = static_cast<uint64_t>(c & 0xFF);
  }
  int64_t position = 0;
  int32_t result = LZW_OK;
  int32_t code;
  for (;;) {
    // At the start and after every clear: a first code that must be a single
    // symbol and defines nothing.
    int32_t width = initialWidth;
    int32_t threshold = initialThreshold;
    int32_t next = firstFree;
    do {
      if (!ReadCode<FLAVOUR>(reader, width, code)) {
        result = LZW_ENDED_EARLY;
        goto done;
      }
    } while (code == clearCode);
    if (code > clearCode) {
      result = code == clearCode + 1 ? LZW_ENDED_EARLY : LZW_BAD_STREAM;
      goto done;
    }
    int32_t placedAt = static_cast<int32_t>(position);
    scratch[position++] = static_cast<uint8_t>(t.text[code]);
    if (position >= total) goto done;
    int32_t previous = code;
    for (;;) {
      if (!ReadCode<FLAVOUR>(reader, width, code)) {
        result = LZW_ENDED_EARLY;
        goto done;
      }
      if (static_cast<uint32_t>(code - clearCode) < 2) {
        if (code == clearCode) break;
        result = LZW_ENDED_EARLY;  // END_CODE
        goto done;
      }
      if (code > next) {  // undefined, or a full table with no clear
        result = LZW_BAD_STREAM;
        goto done;
      }
      DefineEntry(t, next, previous, code, placedAt);
      if (++next >= threshold) {
        if (width < MAX_CODE_BITS) {
          ++width;
          threshold = width == MAX_CODE_BITS         ? CODE_TABLE_SIZE
                      : FLAVOUR == CodeFlavour::High ? 2 * threshold + 1
                                                     : 2 * threshold;
        } else {
          next = TABLE_FULL;
        }
      }
      placedAt = static_cast<int32_t>(position);
      position += PlaceString(t, scratch, position, total - position, code);
      if (position >= total) {
        position = total;  // what fell past the image's end is dropped
        goto done;
      }
      previous = code;
    }
  }
done:
  *written = position;
  return result;
}

}  // namespace

int32_t DecodeToScratch(const uint8_t* stream, int64_t streamBytes, CodeFlavour flavour, int32_t initialWidth,
                        uint8_t* scratch, int64_t symbols, int64_t* written) {
  *written = 0;
  const size_t entries = static_cast<size_t>(TableEntries(streamBytes, initialWidth));
  void* block = std::malloc(entries * (sizeof(uint64_t) + sizeof(uint32_t) + sizeof(int32_t)));
  if (block == nullptr) return LZW_NO_MEMORY;
  uint64_t* text = static_cast<uint64_t*>(block);
  uint32_t* shape = reinterpret_cast<uint32_t*>(text + entries);
  const Strings t{text, shape, reinterpret_cast<int32_t*>(shape + entries)};
  const BitReader reader{stream, stream + streamBytes, 0, 0};
  const int32_t result = flavour == CodeFlavour::High
                             ? DecodeCodes<CodeFlavour::High>(t, reader, scratch, symbols, initialWidth, written)
                             : DecodeCodes<CodeFlavour::Low>(t, reader, scratch, symbols, initialWidth, written);
  std::free(block);
  return result;
}
