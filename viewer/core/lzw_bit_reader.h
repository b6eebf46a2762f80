#pragma once
// What the LZW decoders share: the size of their string table, and the
// reading of the code stream: its bits loaded 64 at a time, the unread ones
// kept in the low end of a word; High's codes are taken from the top of
// them (most significant bit first), Low's from the bottom. Internal to the LZW decoders; any thread, no state of its own.
#include <cstdint>
#include <cstring>

#include "codec/code_stream.h"

// The per-code steps must be inlined into the decoding loops for their state
// to stay in registers; compilers do not always judge so by themselves.
#if defined(__GNUC__)
#define DECODER_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define DECODER_INLINE __forceinline
#else
#define DECODER_INLINE inline
#endif

#if defined(__GNUC__)
#define DECODER_LIKELY(condition) __builtin_expect(!!(condition), 1)
#else
#define DECODER_LIKELY(condition) (condition)
#endif

// A loop kept apart from its caller, so that its state alone has the registers.
#if defined(__GNUC__)
#define DECODER_OUT_OF_LINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define DECODER_OUT_OF_LINE __declspec(noinline)
#else
#define DECODER_OUT_OF_LINE
#endif

namespace lzw_decoding {

// The code stream's bits, loaded 64 at a time where the stream allows.
// Only the stream's own bytes are loaded, so a code that would need a bit
// beyond its end finds too few bits and is refused.
struct BitReader {
  const uint8_t* next;  // the next byte to load
  const uint8_t* end;   // the stream's end
  uint64_t bits;        // loaded bits, the unread ones lowest (what lies above them is stale)
  int32_t count;        // how many unread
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

// Eight or more bytes left: called with fewer unread bits than a code has
// (at most 11), it leaves at least 48, enough for any code.
template <CodeFlavour FLAVOUR>
inline void RefillWord(BitReader& reader) {
  const uint64_t word = Load64<FLAVOUR>(reader.next);
  if (FLAVOUR == CodeFlavour::High) {
    // Six bytes, always: shifts by constants; the part byte after them is
    // loaded again next time.
    reader.bits = reader.bits << 48 | word >> 16;
    reader.next += 6;
    reader.count += 48;
  } else {
    // The whole bytes that fit; the bits above them are the stream's next
    // ones, and the next load ORs the same bits in again.
    reader.bits |= word << reader.count;
    reader.next += (63 - reader.count) >> 3;
    reader.count |= 56;
  }
}

// The stream's last bytes, one at a time.
template <CodeFlavour FLAVOUR>
inline void RefillBytes(BitReader& reader) {
  while (reader.count <= 56 && reader.next < reader.end) {
    const uint64_t byte = *reader.next++;
    reader.bits = FLAVOUR == CodeFlavour::High ? reader.bits << 8 | byte : reader.bits | byte << reader.count;
    reader.count += 8;
  }
}

// Reads the next code of `width` bits (`mask` is that many one bits); false
// when it does not lie wholly within the stream. The code comes as a 64-bit
// word, ready to index a table with.
template <CodeFlavour FLAVOUR>
DECODER_INLINE bool ReadCode(BitReader& reader, int32_t width, uint64_t mask, uint64_t& code) {
  if (reader.count < width) {
    if (reader.end - reader.next >= 8) {
      RefillWord<FLAVOUR>(reader);
    } else {
      RefillBytes<FLAVOUR>(reader);
      if (reader.count < width) return false;
    }
  }
  reader.count -= width;
  if (FLAVOUR == CodeFlavour::High) {
    code = (reader.bits >> reader.count) & mask;
  } else {
    code = reader.bits & mask;
    reader.bits >>= width;
  }
  return true;
}

inline uint32_t CodeMask(int32_t width) { return (uint32_t{1} << width) - 1; }

template <CodeFlavour FLAVOUR>
DECODER_INLINE bool ReadCode(BitReader& reader, int32_t width, int32_t& code) {
  uint64_t word = 0;
  const bool read = ReadCode<FLAVOUR>(reader, width, CodeMask(width), word);
  code = static_cast<int32_t>(word);
  return read;
}

// A stream defines at most one entry per code it holds, and every code takes
// at least the initial width, so a short stream needs only the start of the
// table: a small rectangle's stream a few hundred entries, not 4096.
inline int32_t TableEntries(int64_t codeBytes, int32_t initialWidth) {
  const int64_t codes = codeBytes * 8 / initialWidth;
  const int64_t entries = (int64_t{1} << (initialWidth - 1)) + 2 + codes + 1;
  return entries < CODE_TABLE_SIZE ? static_cast<int32_t>(entries) : CODE_TABLE_SIZE;
}

}  // namespace lzw_decoding
