#include "agent/lzw_encoder.h"

#include <cstring>
#include <new>

namespace {

constexpr int32_t EMPTY_KEY = -1;

// The open-addressing table of strings: a key (symbol * 4096 + prefix code)
// and the code given to that string. The probe rule and the empty value are
// part of the stream's definition, since they decide which strings the table
// holds: an entry whose key is 0 (the string "0 0") ends a probe run as if it
// were empty, and the string that probe adds takes its place.
//
// Beside it, the strings of zeros alone: zeroRunCode[k] is the code of k
// zeros (k = 1 ... zeroRuns), zeroRunOf[code] that k, or 0 for any other
// string. Zeros are most of a frame's delta, and a run of them can then be
// matched in one step instead of one lookup a symbol. This is exact because
// an entry with a positive key, once added, is always found again until the
// table is cleared (probe runs only ever pass entries that stay positive);
// only "0 0" can drop out, when its entry is taken, and then every longer
// run drops out with it.
//
// For the same reason the strings can also sit in a plain array that
// answers a lookup in one load, child[prefix * columns + symbol] (a code, or
// NO_CHILD); the hash is then probed only to find where a new string goes.
// Low has a column for each of its 16 symbols, High one for the zero byte
// (256 columns would not stay in cache). A code's row is emptied when the
// code is given.
constexpr int16_t NO_CHILD = -1;
constexpr int32_t LOW_SYMBOLS = 16;

template <CodeFlavour FLAVOUR>
constexpr int32_t CHILD_COLUMNS = FLAVOUR == CodeFlavour::High ? 1 : LOW_SYMBOLS;

template <CodeFlavour FLAVOUR>
struct EncoderTables {
  int32_t hash[HASH_SIZE];
  int16_t code[HASH_SIZE];
  int16_t zeroRunCode[CODE_TABLE_SIZE + 1];
  int16_t zeroRunOf[CODE_TABLE_SIZE];
  int16_t child[CODE_TABLE_SIZE * CHILD_COLUMNS<FLAVOUR>];
};

template <CodeFlavour FLAVOUR>
void EmptyChildren(EncoderTables<FLAVOUR>& tables, int32_t code) {
  for (int32_t c = 0; c < CHILD_COLUMNS<FLAVOUR>; ++c) tables.child[code * CHILD_COLUMNS<FLAVOUR> + c] = NO_CHILD;
}

// Whether the string prefix + c has a column in the child array.
template <CodeFlavour FLAVOUR>
inline bool HasChildColumn(int32_t c) {
  return FLAVOUR == CodeFlavour::Low || c == 0;
}

template <CodeFlavour FLAVOUR>
void ClearHash(EncoderTables<FLAVOUR>& tables) {
  static_assert(EMPTY_KEY == -1, "an entry of all one bits is empty");
  std::memset(tables.hash, 0xFF, sizeof tables.hash);
}

// The stream state of PutCode. Codes collect in a 64-bit accumulator and leave
// it four whole bytes at a time, so the output needs no clearing first and a
// write past the capacity is refused before it happens. `pending` bits of the
// accumulator are not yet in the output: High keeps them at the bottom, in
// order, highest first; Low keeps them at the bottom, lowest first.
struct CodeWriter {
  uint8_t* next;
  uint8_t* end;
  uint64_t bits = 0;
  int32_t pending = 0;
};

uint64_t BitsWritten(const CodeWriter& writer, const uint8_t* start) {
  return static_cast<uint64_t>(writer.next - start) * 8 + static_cast<uint64_t>(writer.pending);
}

// Appends the n low bits of code; the flavour sets the bit order. Returns
// false when the output is full; the caller then stops.
template <CodeFlavour FLAVOUR>
inline bool PutCode(CodeWriter& writer, uint32_t code, int32_t n) {
  if (FLAVOUR == CodeFlavour::High) {
    writer.bits = (writer.bits << n) | code;
  } else {
    writer.bits |= static_cast<uint64_t>(code) << writer.pending;
  }
  writer.pending += n;
  if (writer.pending < 32) return true;
  // A stream that gets here needs at least 4 more bytes and its closing byte.
  if (writer.end - writer.next < 4) return false;
  writer.pending -= 32;
  uint8_t* out = writer.next;
  if (FLAVOUR == CodeFlavour::High) {
    const uint32_t word = static_cast<uint32_t>(writer.bits >> writer.pending);
    out[0] = static_cast<uint8_t>(word >> 24);
    out[1] = static_cast<uint8_t>(word >> 16);
    out[2] = static_cast<uint8_t>(word >> 8);
    out[3] = static_cast<uint8_t>(word);
  } else {
    const uint32_t word = static_cast<uint32_t>(writer.bits);
    out[0] = static_cast<uint8_t>(word);
    out[1] = static_cast<uint8_t>(word >> 8);
    out[2] = static_cast<uint8_t>(word >> 16);
    out[3] = static_cast<uint8_t>(word >> 24);
    writer.bits >>= 32;
  }
  writer.next = out + 4;
  return true;
}

// Writes the pending bits and the byte that holds the next free bit, which is
// part of the stream even when no bit of it is used.
template <CodeFlavour FLAVOUR>
bool FinishStream(CodeWriter& writer) {
  const int32_t bytes = writer.pending / 8 + 1;
  if (writer.end - writer.next < bytes) return false;
  // High: left-align the pending bits in 64; Low: they already start at bit 0.
  const uint64_t bits = FLAVOUR == CodeFlavour::Low ? writer.bits
                        : writer.pending == 0       ? 0
                                                    : writer.bits << (64 - writer.pending);
  for (int32_t i = 0; i < bytes; ++i) {
    const int32_t shift = FLAVOUR == CodeFlavour::High ? 56 - 8 * i : 8 * i;
    writer.next[i] = static_cast<uint8_t>(bits >> shift);
  }
  writer.next += bytes;
  writer.pending = 0;
  return true;
}

template <CodeFlavour FLAVOUR>
struct EncoderState {
  static constexpr int32_t INITIAL_WIDTH = FLAVOUR == CodeFlavour::High ? HIGH_INITIAL_WIDTH : LOW_INITIAL_WIDTH;
  static constexpr int32_t CLEAR_CODE = FLAVOUR == CodeFlavour::High ? HIGH_CLEAR_CODE : LOW_CLEAR_CODE;
  static constexpr int32_t END_CODE = FLAVOUR == CodeFlavour::High ? HIGH_END_CODE : LOW_END_CODE;
  static constexpr int32_t FIRST_FREE_CODE = FLAVOUR == CodeFlavour::High ? HIGH_FIRST_FREE_CODE : LOW_FIRST_FREE_CODE;
  static constexpr int32_t TABLE_LIMIT = FLAVOUR == CodeFlavour::High ? HIGH_TABLE_LIMIT : LOW_TABLE_LIMIT;

  EncoderTables<FLAVOUR>& tables;
  CodeWriter writer;
  int32_t width = INITIAL_WIDTH;
  int32_t nextCode = FIRST_FREE_CODE;
  int32_t zeroRuns = 1;  // the longest run of zeros in the table
};

// The string prefix + c is not in the table and goes at `slot`: writes
// prefix, adds the string (or clears a full table). The caller's string
// then starts again at c. False once the output is full.
template <CodeFlavour FLAVOUR>
bool AddString(EncoderState<FLAVOUR>& state, int32_t prefix, int32_t c, int32_t key, int32_t slot) {
  using State = EncoderState<FLAVOUR>;
  EncoderTables<FLAVOUR>& tables = state.tables;
  if (!PutCode<FLAVOUR>(state.writer, static_cast<uint32_t>(prefix), state.width)) return false;
  const int32_t threshold = (1 << state.width) - 1;
  // High changes width one code early (TIFF), Low at the first code that needs it (GIF).
  if (FLAVOUR == CodeFlavour::High ? state.nextCode >= threshold : state.nextCode > threshold) ++state.width;
  if (state.nextCode < State::TABLE_LIMIT) {
    if (tables.hash[slot] == 0) {
      state.zeroRuns = 1;  // "0 0" gives way, and every run with it
      tables.child[0] = NO_CHILD;
    }
    const bool longerRun = c == 0 && tables.zeroRunOf[prefix] == state.zeroRuns;
    tables.code[slot] = static_cast<int16_t>(state.nextCode);
    tables.hash[slot] = key;
    if (HasChildColumn<FLAVOUR>(c))
      tables.child[prefix * CHILD_COLUMNS<FLAVOUR> + c] = static_cast<int16_t>(state.nextCode);
    EmptyChildren<FLAVOUR>(tables, state.nextCode);
    tables.zeroRunOf[state.nextCode] = static_cast<int16_t>(longerRun ? state.zeroRuns + 1 : 0);
    if (longerRun) tables.zeroRunCode[++state.zeroRuns] = static_cast<int16_t>(state.nextCode);
    ++state.nextCode;
    return true;
  }
  ClearHash(tables);
  for (int32_t symbol = 0; symbol < State::CLEAR_CODE; ++symbol) EmptyChildren<FLAVOUR>(tables, symbol);
  state.width = State::INITIAL_WIDTH;
  state.nextCode = State::FIRST_FREE_CODE;
  state.zeroRuns = 1;
  return PutCode<FLAVOUR>(state.writer, State::CLEAR_CODE, MAX_CODE_BITS);
}

// One symbol of the image after the first: prefix becomes the code of the
// longer string, or (no match) the string restarts at c. False once the
// output is full.
template <CodeFlavour FLAVOUR>
inline bool EncodeSymbol(EncoderState<FLAVOUR>& state, const int32_t* hash, const int16_t* codes, int32_t& prefix,
                         int32_t c) {
  const bool column = HasChildColumn<FLAVOUR>(c);
  if (column) {
    const int16_t found = state.tables.child[prefix * CHILD_COLUMNS<FLAVOUR> + c];
    if (found != NO_CHILD) {
      prefix = found;
      return true;
    }
  }
  // Without a column the hash answers; with one it is known not to hold the
  // string, and the probe only finds the slot for it.
  const int32_t key = (c << MAX_CODE_BITS) + prefix;
  int32_t slot = (c << 4) ^ prefix;
  int32_t entry = hash[slot];
  if (!column && entry == key) {
    prefix = codes[slot];
    return true;
  }
  if (entry >= 0) {
    const int32_t step = slot == 0 ? 1 : HASH_SIZE - slot;
    for (;;) {
      slot -= step;
      if (slot < 0) slot += HASH_SIZE;
      entry = hash[slot];
      if (!column && entry == key) {
        prefix = codes[slot];
        return true;
      }
      if (entry <= 0) break;
    }
  }
  const bool written = AddString(state, prefix, c, key, slot);
  prefix = c;
  return written;
}

template <CodeFlavour FLAVOUR>
inline int32_t SymbolAt(const uint8_t* row, int32_t x) {
  if (FLAVOUR == CodeFlavour::High) return row[x];
  const uint8_t pair = row[x >> 1];
  return (x & 1) ? pair & 0x0F : pair >> 4;
}

// Zero symbols from x on (x < width).
template <CodeFlavour FLAVOUR>
int32_t CountZeros(const uint8_t* row, int32_t x, int32_t width) {
  int32_t end = x;
  if (FLAVOUR == CodeFlavour::Low && (end & 1)) {
    if (row[end >> 1] & 0x0F) return 0;
    ++end;
  }
  // Whole bytes (High one symbol, Low two), eight at a time where they are zero.
  const int32_t perByte = FLAVOUR == CodeFlavour::High ? 1 : 2;
  const uint8_t* bytes = row + (FLAVOUR == CodeFlavour::High ? end : end >> 1);
  int32_t byteCount = (width - end) / perByte;
  int32_t zeroBytes = 0;
  while (zeroBytes + 8 <= byteCount) {
    uint64_t word;
    std::memcpy(&word, bytes + zeroBytes, 8);
    if (word != 0) break;
    zeroBytes += 8;
  }
  while (zeroBytes < byteCount && bytes[zeroBytes] == 0) ++zeroBytes;
  end += zeroBytes * perByte;
  while (end < width && SymbolAt<FLAVOUR>(row, end) == 0) ++end;
  return end - x;
}

// The symbols of one row from `first` on: High the row's bytes, Low its
// 4-bit values, high nibble first. prefix carries the string across rows.
template <CodeFlavour FLAVOUR>
bool EncodeRow(EncoderState<FLAVOUR>& state, int32_t& prefixInOut, const uint8_t* row, int32_t first, int32_t width) {
  const int32_t* hash = state.tables.hash;
  const int16_t* codes = state.tables.code;
  const int16_t* zeroRunOf = state.tables.zeroRunOf;
  const int16_t* zeroRunCode = state.tables.zeroRunCode;
  int32_t prefix = prefixInOut;  // a local, so that it stays in a register
  bool written = true;
  for (int32_t x = first; x < width;) {
    const int32_t c = SymbolAt<FLAVOUR>(row, x);
    if (c != 0 || zeroRunOf[prefix] == 0) {
      if (!EncodeSymbol(state, hash, codes, prefix, c)) {
        written = false;
        break;
      }
      ++x;
      continue;
    }
    // A string of zeros meets more zeros: step along the known runs, and
    // take the ordinary step each time a run is longer than any known.
    const int32_t end = x + CountZeros<FLAVOUR>(row, x, width);
    while (x < end && written) {
      const int32_t run = zeroRunOf[prefix];
      if (run == 0) break;
      const int32_t step = end - x < state.zeroRuns - run ? end - x : state.zeroRuns - run;
      if (step > 0) {
        prefix = zeroRunCode[run + step];
        x += step;
      } else {
        written = EncodeSymbol(state, hash, codes, prefix, 0);
        ++x;
      }
    }
    if (!written) break;
  }
  prefixInOut = prefix;
  return written;
}

template <CodeFlavour FLAVOUR>
int32_t EncodeWith(CodecImage& image, uint8_t* output, uint32_t capacity, EncoderTables<FLAVOUR>& tables,
                   int32_t& rowsThatFit) {
  using State = EncoderState<FLAVOUR>;
  State state{tables, CodeWriter{output, output + capacity}};
  rowsThatFit = 0;
  if (FLAVOUR == CodeFlavour::Low) {
    if (capacity < LOW_LEADING_BYTES + 1) return LZW_OUTPUT_FULL;
    output[0] = 0;
    output[1] = static_cast<uint8_t>(State::INITIAL_WIDTH);
    state.writer.next += LOW_LEADING_BYTES;
  }
  ClearHash(tables);
  for (int32_t symbol = 0; symbol < State::CLEAR_CODE; ++symbol) EmptyChildren<FLAVOUR>(tables, symbol);
  for (int32_t c = 0; c < State::CLEAR_CODE; ++c) tables.zeroRunOf[c] = 0;
  tables.zeroRunOf[0] = 1;
  tables.zeroRunCode[1] = 0;
  if (!PutCode<FLAVOUR>(state.writer, State::CLEAR_CODE, State::INITIAL_WIDTH)) return LZW_OUTPUT_FULL;

  const int32_t stride = RowStride(image.width, image.bitsPerPixel);
  const uint8_t* row = image.buffer;
  int32_t prefix = SymbolAt<FLAVOUR>(row, 0);  // the string being matched
  int32_t first = 1;
  for (int32_t y = 0; y < image.height; ++y, row += stride, first = 0) {
    if (!EncodeRow(state, prefix, row, first, image.width)) return LZW_OUTPUT_FULL;
    // Ending here would add the final code, END_CODE and the closing byte.
    const uint64_t endBits = BitsWritten(state.writer, output) + 2 * static_cast<uint64_t>(state.width);
    if (endBits / 8 + 1 <= capacity) rowsThatFit = y + 1;
  }
  // No width change between the final code and END_CODE: both in the final code's width.
  if (!PutCode<FLAVOUR>(state.writer, static_cast<uint32_t>(prefix), state.width) ||
      !PutCode<FLAVOUR>(state.writer, State::END_CODE, state.width) || !FinishStream<FLAVOUR>(state.writer)) {
    return LZW_OUTPUT_FULL;
  }
  image.streamSize = static_cast<int32_t>(state.writer.next - output);
  image.buffer = output;
  return LZW_OK;
}

// The tables are obtained for this call only: one block, its size set by
// the flavour (Low's child array has 16 columns, High's one).
template <CodeFlavour FLAVOUR>
int32_t EncodeImage(CodecImage& image, uint8_t* output, uint32_t capacity, int32_t& rowsThatFit) {
  EncoderTables<FLAVOUR>* allocated = new (std::nothrow) EncoderTables<FLAVOUR>;
  if (allocated == nullptr) return LZW_NO_MEMORY;
  const int32_t result = EncodeWith(image, output, capacity, *allocated, rowsThatFit);
  delete allocated;
  return result;
}

}  // namespace

int32_t LzwEncode(CodecImage& image, CodeFlavour flavour, uint8_t* output, uint32_t capacity, int32_t* rowsThatFit) {
  if (rowsThatFit != nullptr) *rowsThatFit = 0;
  if (!IsCodableImage(image.width, image.height, image.bitsPerPixel, flavour) || image.buffer == nullptr ||
      output == nullptr) {
    return LZW_BAD_IMAGE;
  }
  // The stream size is reported in 32 bits; a larger capacity is never needed.
  if (capacity > static_cast<uint32_t>(INT32_MAX)) capacity = static_cast<uint32_t>(INT32_MAX);
  int32_t fit = 0;
  const int32_t result = flavour == CodeFlavour::High ? EncodeImage<CodeFlavour::High>(image, output, capacity, fit)
                                                      : EncodeImage<CodeFlavour::Low>(image, output, capacity, fit);
  if (rowsThatFit != nullptr) *rowsThatFit = result == LZW_OK ? image.height : fit;
  return result;
}

uint64_t LzwEncodeBound(int32_t width, int32_t height, CodeFlavour flavour) {
  const int32_t bitsPerPixel = BitsPerPixelOf(flavour);
  if (!IsCodableImage(width, height, bitsPerPixel, flavour)) return 0;
  const uint64_t symbols = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // A clear at most every 3837 new strings; 1024 is a round number below that.
  const uint64_t codes = symbols + symbols / 1024 + 4;
  const uint64_t leading = flavour == CodeFlavour::Low ? LOW_LEADING_BYTES : 0;
  return leading + (codes * MAX_CODE_BITS + 7) / 8 + 1;
}
