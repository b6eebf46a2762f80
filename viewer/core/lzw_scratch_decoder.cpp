#include "viewer/core/lzw_scratch_decoder.h"

#include <cstdlib>
#include <cstring>

#include "viewer/core/lzw_bit_reader.h"

namespace {

using namespace lzw_decoding;

// The scratch is its own dictionary: every string a code stands for already
// lies in it, so an entry is only where (an offset from the scratch's start)
// and how long. The single-symbol codes point into a short run of their own
// symbols placed before the image; every later entry is the previous string
// plus the first symbol after it, which is exactly the previous string's
// place with one symbol more. Copying a string is one word move for most,
// and no entry keeps a symbol of its own.
//
// Codes that are not strings to copy (clear, end, and those not yet
// defined) have a length too large for any image, so the one test that
// sends a string near the image's end to the careful path catches them too.
constexpr int32_t NOT_A_STRING = 0x7F7F7F7F;  // a byte pattern: memset fills it
static_assert(NOT_A_STRING == 0x7F * 0x01010101, "NOT_A_STRING is one repeated byte");
// The fast path copies in 16-byte chunks that may run past the string;
// strings that end this close to the image's end are copied exactly.
constexpr int64_t OVERRUN = 16;

struct Entries {
  int32_t* length;  // CODE_TABLE_SIZE + 1 of each: the last one takes the definition made when full
  int32_t* offset;
};

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// A string of `length` symbols from `from` to `to`, `from` before `to`. When
// the code is the one being defined the last symbol is not in place before
// the copy reaches it (it is the string's own first symbol, `length` - 1
// back from it); every move reads only bytes already final at its start, and
// the last symbol is stored again once the rest is in. Writes run up to 15
// bytes past the string.
DECODER_INLINE void CopyString(uint8_t* to, const uint8_t* from, int32_t length) {
  const int64_t distance = to - from;
  if (length <= 8) {
    Store64(to, Load64(from));
  } else if (distance >= 16) {
    for (int32_t done = 0; done < length; done += 16) {
      uint64_t a = Load64(from + done), b = Load64(from + done + 8);
      Store64(to + done, a);
      Store64(to + done + 8, b);
    }
  } else {
    for (int32_t done = 0; done < length; done += 8) Store64(to + done, Load64(from + done));
  }
  to[length - 1] = from[length - 1];
}

// The careful copy near the image's end: no byte beyond `room`.
void CopyExactly(uint8_t* to, const uint8_t* from, int32_t n) {
  for (int32_t i = 0; i < n; ++i) to[i] = from[i];
}

void ForgetDefinitions(const Entries& e, int32_t firstFree, int32_t next) {
  std::memset(e.length + firstFree, 0x7F, sizeof(int32_t) * static_cast<size_t>(next + 1 - firstFree));
}

// Everything the loop touches is a local whose address is not taken: the
// symbol stores go through a byte pointer, which could otherwise alias any
// of it and force a reload after every store. Positions are pointers into
// the scratch; offsets count from `base`, where the dictionary starts.
template <CodeFlavour FLAVOUR>
int32_t DecodeCodes(const Entries& entries, BitReader reader, uint8_t* base, int64_t start, int64_t total,
                    int32_t initialWidth, int64_t* written) {
  int32_t* const length = entries.length;
  int32_t* const offset = entries.offset;
  const int32_t clearCode = 1 << (initialWidth - 1);
  const int32_t firstFree = clearCode + 2;
  const int32_t initialThreshold = FLAVOUR == CodeFlavour::High ? (1 << initialWidth) - 1 : 1 << initialWidth;
  uint8_t* const end = base + start + total;
  // Strings that would end beyond it are copied exactly (none of an image
  // shorter than OVERRUN goes the fast way).
  uint8_t* const fastEnd = total > OVERRUN ? end - OVERRUN : base + start;
  uint8_t* out = base + start;
  int32_t result = LZW_OK;
  int32_t code;
  int32_t next = firstFree;
  for (;;) {
    // At the start and after every clear: a first code that must be a single
    // symbol and defines nothing.
    ForgetDefinitions(entries, firstFree, next < CODE_TABLE_SIZE ? next : CODE_TABLE_SIZE);
    int32_t width = initialWidth;
    uint32_t mask = CodeMask(width);
    int32_t threshold = initialThreshold;
    next = firstFree;
    do {
      if (!ReadCode<FLAVOUR>(reader, width, mask, code)) {
        result = LZW_ENDED_EARLY;
        goto done;
      }
    } while (code == clearCode);
    if (code > clearCode) {
      result = code == clearCode + 1 ? LZW_ENDED_EARLY : LZW_BAD_STREAM;
      goto done;
    }
    int32_t previousAt = static_cast<int32_t>(out - base);
    int32_t previousLength = 1;
    *out++ = base[code];
    if (out >= end) goto done;
    for (;;) {
      if (!ReadCode<FLAVOUR>(reader, width, mask, code)) {
        result = LZW_ENDED_EARLY;
        goto done;
      }
      // Defined before it is looked up: a code equal to `next` is this very string.
      length[next] = previousLength + 1;
      offset[next] = previousAt;
      const int64_t n = length[code];
      const uint8_t* from = base + offset[code];
      if (out + n <= fastEnd) {
        CopyString(out, from, static_cast<int32_t>(n));
      } else if (n == NOT_A_STRING) {
        if (code == clearCode) break;
        result = code == clearCode + 1 ? LZW_ENDED_EARLY : LZW_BAD_STREAM;  // END_CODE, or undefined
        goto done;
      } else {
        const int64_t room = end - out;
        CopyExactly(out, from, static_cast<int32_t>(n < room ? n : room));
        if (n >= room) {
          out = end;  // what falls past the image's end is dropped
          goto done;
        }
      }
      previousAt = static_cast<int32_t>(out - base);
      previousLength = static_cast<int32_t>(n);
      out += n;
      if (++next >= threshold) {
        if (width < MAX_CODE_BITS) {
          // Widths grow to 12 bits; entry 4095 is the table's last.
          ++width;
          mask = CodeMask(width);
          threshold = width == MAX_CODE_BITS         ? CODE_TABLE_SIZE
                      : FLAVOUR == CodeFlavour::High ? 2 * threshold + 1
                                                     : 2 * threshold;
        } else {
          // The table is full: only a clear (or the end) may follow.
          if (!ReadCode<FLAVOUR>(reader, width, mask, code)) {
            result = LZW_ENDED_EARLY;
            goto done;
          }
          if (code == clearCode) break;
          result = code == clearCode + 1 ? LZW_ENDED_EARLY : LZW_BAD_STREAM;
          goto done;
        }
      }
    }
  }
done:
  *written = out - (base + start);
  return result;
}

}  // namespace

int32_t DecodeToScratch(const uint8_t* stream, int64_t streamBytes, CodeFlavour flavour, int32_t initialWidth,
                        uint8_t* scratch, int64_t symbols, int64_t* written) {
  *written = 0;
  const int32_t clearCode = 1 << (initialWidth - 1);
  constexpr size_t ENTRY_COUNT = CODE_TABLE_SIZE + 1;
  void* block = std::malloc(2 * sizeof(int32_t) * ENTRY_COUNT);
  if (block == nullptr) return LZW_NO_MEMORY;
  const Entries e{static_cast<int32_t*>(block), static_cast<int32_t*>(block) + ENTRY_COUNT};
  // The single symbols right before the image, each code at its own offset.
  uint8_t* const base = scratch + SCRATCH_LEAD - clearCode;
  for (int32_t c = 0; c < clearCode; ++c) {
    base[c] = static_cast<uint8_t>(c);
    e.length[c] = 1;
    e.offset[c] = c;
  }
  // The codes from the clear code on are no strings until defined.
  std::memset(e.length + clearCode, 0x7F, sizeof(int32_t) * (ENTRY_COUNT - static_cast<size_t>(clearCode)));
  const BitReader reader{stream, stream + streamBytes, 0, 0};
  const int32_t result =
      flavour == CodeFlavour::High
          ? DecodeCodes<CodeFlavour::High>(e, reader, base, clearCode, symbols, initialWidth, written)
          : DecodeCodes<CodeFlavour::Low>(e, reader, base, clearCode, symbols, initialWidth, written);
  std::free(block);
  return result;
}
