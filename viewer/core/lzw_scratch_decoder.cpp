#include "viewer/core/lzw_scratch_decoder.h"

#include <cstdlib>
#include <cstring>

#include "viewer/core/lzw_bit_reader.h"

namespace {

using namespace lzw_decoding;

// The scratch is its own dictionary: every string a code stands for already
// lies in it, so an entry is only where (a place in the scratch) and how
// long. The single-symbol codes point into a short run of their own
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
// The fast path copies in chunks of up to 32 bytes that may run past the
// string (and stores one symbol after it); strings that end this close to
// the image's end are copied exactly.
constexpr int64_t OVERRUN = 32;

// CODE_TABLE_SIZE + 1 entries, the last taking the definition made when the
// table is full; lengths and places in arrays of their own, so that reading
// an entry is two loads and forgetting one touches only its length.
constexpr int32_t ENTRY_COUNT = CODE_TABLE_SIZE + 1;
struct Entries {
  const uint8_t** place;
  int32_t* length;
};

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// The first of the bytes `word` was loaded from.
inline uint8_t FirstByte(uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return static_cast<uint8_t>(word >> 56);
#else
  return static_cast<uint8_t>(word);
#endif
}

// A string of `length` symbols from `from` to `to`, `from` before `to`, and
// its first symbol once more right after it. That symbol is what the next
// code adds to this string; when the next code is the very entry it
// defines, the copy from here reads it in place (a later string overwrites
// it otherwise). Every move reads only bytes already final: a chunk no
// longer than the distance between the two places; writes run up to 31
// bytes past the string.
DECODER_INLINE void CopyString(uint8_t* to, const uint8_t* from, int32_t length) {
  if (DECODER_LIKELY(length <= 8)) {
    const uint64_t word = Load64(from);
    Store64(to, word);
    to[length] = FirstByte(word);
    return;
  }
  const int64_t distance = to - from;
  if (distance >= 32) {
    for (int64_t done = 0; done < length; done += 32) std::memcpy(to + done, from + done, 32);
  } else if (distance >= 16) {
    for (int64_t done = 0; done < length; done += 16) std::memcpy(to + done, from + done, 16);
  } else {
    for (int64_t done = 0; done < length; done += 8) std::memcpy(to + done, from + done, 8);
  }
  to[length] = from[0];
}

// The careful copy near the image's end: no byte beyond `room`.
void CopyExactly(uint8_t* to, const uint8_t* from, int32_t n) {
  for (int32_t i = 0; i < n; ++i) to[i] = from[i];
}

// Entries from `from` up to the largest code of `width` bits make no
// strings (their places are never read). The table is forgotten a width at
// a time, as codes of that width become readable, so that a short stream
// fills only the entries its codes can reach.
void Forget(const Entries& entries, int32_t from, int32_t width) {
  const int32_t end = 1 << width;
  if (from >= end) return;
  std::memset(entries.length + from, 0x7F, sizeof(int32_t) * static_cast<size_t>(end - from));
}

// What stays the same through a call.
struct Image {
  Entries entries;
  uint8_t* fastEnd;  // strings that would end beyond it are copied exactly
  uint8_t* end;      // the image's end
  int32_t clearCode;
};

// What one run of codes at a width hands on to the next. The entry at
// `next` is already written as the code that comes next would define it
// (the last string plus the symbol after it): a code equal to `next` reads
// it as it stands, a clear forgets it, and no register has to carry it.
struct Run {
  uint8_t* out;  // where the next string goes
  BitReader reader;
  int32_t next;  // the next entry to define
};

// Writes entry `next` for the string of `length` symbols just placed at `at`.
inline void Anticipate(const Entries& entries, int64_t next, const uint8_t* at, int64_t length) {
  entries.place[next] = at;
  entries.length[next] = static_cast<int32_t>(length + 1);
}

// How a run stops, besides a result to return.
constexpr int32_t RUN_WIDER = -100;  // the table reached the width's threshold
constexpr int32_t RUN_CLEAR = -101;  // a clear code came

// The entry at which codes grow past `width` bits: one early for High;
// 4095 is the table's last entry.
template <CodeFlavour FLAVOUR>
constexpr int32_t WidthThreshold(int32_t width) {
  return width == MAX_CODE_BITS ? CODE_TABLE_SIZE : FLAVOUR == CodeFlavour::High ? (1 << width) - 1 : 1 << width;
}

// Codes of WIDTH bits, until the table reaches the next width or something
// stops the run. With the width fixed, its mask and threshold are constants
// and the loop's state fits the registers. Everything the loop touches is a
// local whose address is not taken: the symbol stores go through a byte
// pointer, which could otherwise alias any of it and force a reload after
// every store.
template <CodeFlavour FLAVOUR, int32_t WIDTH>
DECODER_OUT_OF_LINE int32_t RunAtWidth(const Image& image, Run& run) {
  constexpr uint64_t MASK = (uint64_t{1} << WIDTH) - 1;
  constexpr int32_t THRESHOLD = WidthThreshold<FLAVOUR>(WIDTH);
  const Entries entries = image.entries;
  uint8_t* const fastEnd = image.fastEnd;
  uint8_t* out = run.out;
  BitReader reader = run.reader;
  int64_t next = run.next;
  int32_t stop = RUN_WIDER;
  for (;;) {
    uint64_t code;
    if (!ReadCode<FLAVOUR>(reader, WIDTH, MASK, code)) {
      stop = LZW_ENDED_EARLY;
      break;
    }
    // A place is read only for a string: a forgotten entry's is never set.
    const int64_t n = entries.length[code];
    if (DECODER_LIKELY(out + n <= fastEnd)) {
      CopyString(out, entries.place[code], static_cast<int32_t>(n));
    } else if (n == NOT_A_STRING) {
      // END_CODE, or a code not defined
      const uint64_t clearCode = static_cast<uint32_t>(image.clearCode);
      stop = code == clearCode ? RUN_CLEAR : code == clearCode + 1 ? LZW_ENDED_EARLY : LZW_BAD_STREAM;
      break;
    } else {
      const int64_t room = image.end - out;
      CopyExactly(out, entries.place[code], static_cast<int32_t>(n < room ? n : room));
      if (n >= room) {
        out = image.end;  // what falls past the image's end is dropped
        stop = LZW_OK;
        break;
      }
    }
    Anticipate(entries, ++next, out, n);
    out += n;
    if (next >= THRESHOLD) break;
  }
  run = Run{out, reader, static_cast<int32_t>(next)};
  return stop;
}

// The run at `width`, one of FROM ... 12.
template <CodeFlavour FLAVOUR, int32_t FROM>
int32_t RunAt(int32_t width, const Image& image, Run& run) {
  if (width == FROM) return RunAtWidth<FLAVOUR, FROM>(image, run);
  if constexpr (FROM < MAX_CODE_BITS) {
    return RunAt<FLAVOUR, FROM + 1>(width, image, run);
  } else {
    return LZW_BAD_STREAM;  // not reached: widths stop at 12
  }
}

// The code stream's first width for each flavour: High always starts at 9,
// Low at 2 ... 12.
template <CodeFlavour FLAVOUR>
constexpr int32_t FIRST_WIDTH = FLAVOUR == CodeFlavour::High ? HIGH_INITIAL_WIDTH : MIN_INITIAL_WIDTH;

template <CodeFlavour FLAVOUR>
int32_t DecodeCodes(const Image& image, BitReader reader, uint8_t* start, int32_t initialWidth, int64_t* written) {
  const int32_t clearCode = image.clearCode;
  const int32_t firstFree = clearCode + 2;
  Run run{start, reader, firstFree};
  int32_t result = LZW_OK;
  for (;;) {
    // At the start and after every clear: a first code that must be a single
    // symbol and defines nothing.
    int32_t width = initialWidth;
    Forget(image.entries, firstFree, width);
    run.next = firstFree;
    int32_t code;
    do {
      if (!ReadCode<FLAVOUR>(run.reader, width, code)) {
        result = LZW_ENDED_EARLY;
        goto done;
      }
    } while (code == clearCode);
    if (code > clearCode) {
      result = code == clearCode + 1 ? LZW_ENDED_EARLY : LZW_BAD_STREAM;
      goto done;
    }
    Anticipate(image.entries, firstFree, run.out, 1);
    const uint8_t symbol = *image.entries.place[code];
    *run.out = symbol;
    if (run.out + 1 < image.end) run.out[1] = symbol;  // see CopyString
    ++run.out;
    if (run.out >= image.end) goto done;
    for (;;) {
      const int32_t stop = RunAt<FLAVOUR, FIRST_WIDTH<FLAVOUR>>(width, image, run);
      if (stop == RUN_CLEAR) break;
      if (stop != RUN_WIDER) {
        result = stop;
        goto done;
      }
      if (width < MAX_CODE_BITS) {
        // Entries up to `next` are defined (the one at `next` ahead).
        ++width;
        Forget(image.entries, run.next + 1, width);
        continue;
      }
      // The table is full: only a clear (or the end) may follow.
      if (!ReadCode<FLAVOUR>(run.reader, width, code)) {
        result = LZW_ENDED_EARLY;
        goto done;
      }
      if (code == clearCode) break;
      result = code == clearCode + 1 ? LZW_ENDED_EARLY : LZW_BAD_STREAM;
      goto done;
    }
  }
done:
  *written = run.out - start;
  return result;
}

}  // namespace

int32_t DecodeToScratch(const uint8_t* stream, int64_t streamBytes, CodeFlavour flavour, int32_t initialWidth,
                        uint8_t* scratch, int64_t symbols, int64_t* written) {
  *written = 0;
  const int32_t clearCode = 1 << (initialWidth - 1);
  void* block = std::malloc((sizeof(const uint8_t*) + sizeof(int32_t)) * ENTRY_COUNT);
  if (block == nullptr) return LZW_NO_MEMORY;
  const uint8_t** place = static_cast<const uint8_t**>(block);
  const Entries entries{place, reinterpret_cast<int32_t*>(place + ENTRY_COUNT)};
  // The single symbols right before the image, each code at its own place.
  // Of a Low symbol only its low nibble reaches the rows, so only that is
  // kept: every symbol in the scratch is then below 16.
  uint8_t* const singles = scratch + SCRATCH_LEAD - clearCode;
  const int32_t symbolMask = flavour == CodeFlavour::Low ? 0x0F : 0xFF;
  for (int32_t c = 0; c < clearCode; ++c) {
    singles[c] = static_cast<uint8_t>(c & symbolMask);
    entries.place[c] = singles + c;
    entries.length[c] = 1;
  }
  // Clear and end are no strings; the entries after them are forgotten as
  // the codes' width reaches them.
  entries.length[clearCode] = entries.length[clearCode + 1] = NOT_A_STRING;
  uint8_t* const start = singles + clearCode;
  uint8_t* const end = start + symbols;
  // No string of an image shorter than OVERRUN goes the fast way.
  const Image image{entries, symbols > OVERRUN ? end - OVERRUN : start, end, clearCode};
  const BitReader reader{stream, stream + streamBytes, 0, 0};
  const int32_t result = flavour == CodeFlavour::High
                             ? DecodeCodes<CodeFlavour::High>(image, reader, start, initialWidth, written)
                             : DecodeCodes<CodeFlavour::Low>(image, reader, start, initialWidth, written);
  std::free(block);
  return result;
}
