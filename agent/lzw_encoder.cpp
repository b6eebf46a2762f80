#include "agent/lzw_encoder.h"

#include <cstring>

#include "codec/delta_words.h"

// The per-symbol steps must be inlined into the row loop for the encoder's
// state to stay in registers; compilers do not always judge so by themselves.
#if defined(__GNUC__)
#define ENCODER_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define ENCODER_INLINE __forceinline
#else
#define ENCODER_INLINE inline
#endif

namespace {

// The open-addressing table of strings. Each of its HASH_SIZE slots holds a
// string's key (symbol * 4096 + prefix code, at most 20 bits) in its top 20
// bits and the string's code in its low 12, so that a lookup that finds its
// key has the code from the same load. All one bits is an empty slot (no
// string has key 0xFFFFF and code 0xFFF). The probe rule and the empty value
// are part of the stream's definition, since they decide which strings the
// table holds: a slot whose key is 0 (the string "0 0") ends a probe run as
// if it were empty, and the string that probe adds takes its place.
using HashSlot = uint32_t;
constexpr HashSlot EMPTY_SLOT = 0xFFFFFFFFu;
constexpr uint32_t SLOT_CODE_MASK = (1u << MAX_CODE_BITS) - 1;

inline HashSlot MakeSlot(uint32_t keyBits, int32_t code) { return keyBits | static_cast<uint32_t>(code); }
// keyBits: the key already shifted to the slot's top 20 bits.
inline bool HoldsKey(HashSlot slot, uint32_t keyBits) { return (slot ^ keyBits) <= SLOT_CODE_MASK; }
inline int32_t CodeIn(HashSlot slot) { return static_cast<int32_t>(slot & SLOT_CODE_MASK); }
inline bool HoldsZeroKey(HashSlot slot) { return slot <= SLOT_CODE_MASK; }
// A probe run goes on past a slot only while it holds a key above 0: one
// unsigned compare puts both key 0 and the empty slot out of range.
inline bool ProbeGoesOn(HashSlot slot) {
  return slot - (SLOT_CODE_MASK + 1) < EMPTY_SLOT - (SLOT_CODE_MASK + 1);
}

// Beside it, the strings of zeros alone: zeroRunCode[k] is the code of k
// zeros (k = 1 ... zeroRuns), zeroRunOf[code] that k, or 0 for any other
// string. Zeros are most of a frame's delta, and a run of them can then be
// matched in one step instead of one lookup a symbol. This is exact because
// a slot with a positive key, once filled, is always found again until the
// table is cleared (probe runs only ever pass slots that stay positive);
// only "0 0" can drop out, when its slot is taken, and then every longer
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
  HashSlot hash[HASH_SIZE];
  int16_t zeroRunCode[CODE_TABLE_SIZE + 1];
  int16_t zeroRunOf[CODE_TABLE_SIZE];
  int16_t child[CODE_TABLE_SIZE * CHILD_COLUMNS<FLAVOUR>];
};

template <CodeFlavour FLAVOUR>
inline void EmptyChildren(EncoderTables<FLAVOUR>& tables, int32_t code) {
  for (int32_t c = 0; c < CHILD_COLUMNS<FLAVOUR>; ++c) tables.child[code * CHILD_COLUMNS<FLAVOUR> + c] = NO_CHILD;
}

// Whether the string prefix + c has a column in the child array.
template <CodeFlavour FLAVOUR>
inline bool HasChildColumn(int32_t c) {
  return FLAVOUR == CodeFlavour::Low || c == 0;
}

// Whether a clear empties every code's children at once (High's one column,
// 8 KB), so that a new code need not; Low's 16 columns empty each code's own
// row as it is given.
template <CodeFlavour FLAVOUR>
constexpr bool CHILDREN_EMPTIED_BY_CLEAR = FLAVOUR == CodeFlavour::High;

// The table as it is after a clear: no strings beyond the single symbols.
// The codes above them are no runs of zeros until given as one.
template <CodeFlavour FLAVOUR>
void ClearTables(EncoderTables<FLAVOUR>& tables, int32_t singleSymbols) {
  static_assert(EMPTY_SLOT == 0xFFFFFFFFu && NO_CHILD == -1, "all one bits are empty");
  std::memset(tables.hash, 0xFF, sizeof tables.hash);
  if (CHILDREN_EMPTIED_BY_CLEAR<FLAVOUR>) {
    std::memset(tables.child, 0xFF, sizeof tables.child);
  } else {
    for (int32_t symbol = 0; symbol < singleSymbols; ++symbol) EmptyChildren<FLAVOUR>(tables, symbol);
  }
  std::memset(tables.zeroRunOf + singleSymbols, 0,
              sizeof tables.zeroRunOf - sizeof tables.zeroRunOf[0] * static_cast<size_t>(singleSymbols));
}

// The stream state of PutCode. Codes collect in an accumulator of the
// machine's word and leave it half a word at a time (4 bytes on a 64-bit
// machine, 2 on the handheld's 32-bit ARM, whose shifts of 64 bits take
// several instructions), so the output needs no clearing first and a write
// past the capacity is refused before it happens. `pending` bits of the
// accumulator are not yet in the output: High keeps them at the bottom, in
// order, highest first; Low keeps them at the bottom, lowest first. Fewer
// than a chunk are pending between codes, so a code of up to 12 bits always
// fits beside them.
using CodeBits = DeltaWord;
constexpr int32_t CHUNK_BITS = 4 * static_cast<int32_t>(sizeof(CodeBits));
constexpr int32_t CHUNK_BYTES = CHUNK_BITS / 8;
static_assert(CHUNK_BITS >= MAX_CODE_BITS, "a code fits beside the pending bits");

struct CodeWriter {
  uint8_t* next;
  uint8_t* end;
  CodeBits bits = 0;
  int32_t pending = 0;
};

// Appends the n low bits of code; the flavour sets the bit order. Returns
// false when the output is full; the caller then stops.
template <CodeFlavour FLAVOUR>
ENCODER_INLINE bool PutCode(CodeWriter& writer, uint32_t code, int32_t n) {
  if (FLAVOUR == CodeFlavour::High) {
    writer.bits = (writer.bits << n) | code;
  } else {
    writer.bits |= static_cast<CodeBits>(code) << writer.pending;
  }
  writer.pending += n;
  if (writer.pending < CHUNK_BITS) return true;
  // A stream that gets here needs at least a chunk more and its closing byte.
  if (writer.end - writer.next < CHUNK_BYTES) return false;
  writer.pending -= CHUNK_BITS;
  uint8_t* out = writer.next;
  if (FLAVOUR == CodeFlavour::High) {
    const CodeBits chunk = writer.bits >> writer.pending;
    for (int32_t i = 0; i < CHUNK_BYTES; ++i) out[i] = static_cast<uint8_t>(chunk >> (CHUNK_BITS - 8 - 8 * i));
  } else {
    for (int32_t i = 0; i < CHUNK_BYTES; ++i) out[i] = static_cast<uint8_t>(writer.bits >> (8 * i));
    writer.bits >>= CHUNK_BITS;
  }
  writer.next = out + CHUNK_BYTES;
  return true;
}

// Writes the pending bits and the byte that holds the next free bit, which is
// part of the stream even when no bit of it is used.
template <CodeFlavour FLAVOUR>
bool FinishStream(CodeWriter& writer) {
  constexpr int32_t WORD_BITS = 8 * static_cast<int32_t>(sizeof(CodeBits));
  const int32_t bytes = writer.pending / 8 + 1;
  if (writer.end - writer.next < bytes) return false;
  // High: left-align the pending bits in the word; Low: they already start at bit 0.
  const CodeBits bits = FLAVOUR == CodeFlavour::Low ? writer.bits
                        : writer.pending == 0       ? 0
                                                    : writer.bits << (WORD_BITS - writer.pending);
  for (int32_t i = 0; i < bytes; ++i) {
    const int32_t shift = FLAVOUR == CodeFlavour::High ? WORD_BITS - 8 - 8 * i : 8 * i;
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

  // The next free code at which width w grows: High one code early (TIFF),
  // Low at the first code that needs it (GIF). At 12 bits this is also the
  // code at which the table is full (High 4095, Low 4096), so one compare
  // a new string finds both.
  static constexpr int32_t GrowthCode(int32_t w) { return FLAVOUR == CodeFlavour::High ? (1 << w) - 1 : 1 << w; }
  static_assert(GrowthCode(MAX_CODE_BITS) == (FLAVOUR == CodeFlavour::High ? HIGH_TABLE_LIMIT : LOW_TABLE_LIMIT),
                "the table is full when 12-bit codes would grow");

  EncoderTables<FLAVOUR>* tables;
  CodeWriter writer;
  int32_t width = INITIAL_WIDTH;
  int32_t nextCode = FIRST_FREE_CODE;
  int32_t growthCode = GrowthCode(INITIAL_WIDTH);
  int32_t zeroRuns = 1;  // the longest run of zeros in the table
};

// A new string when the next free code has reached the growth code: widens
// the codes, or, at 12 bits, clears the full table and writes CLEAR_CODE.
// Returns whether the string is still to be added (not after a clear), and
// sets `written` false once the output is full.
template <CodeFlavour FLAVOUR>
ENCODER_INLINE bool GrowOrClear(EncoderState<FLAVOUR>& state, bool& written) {
  using State = EncoderState<FLAVOUR>;
  if (state.width < MAX_CODE_BITS) {
    ++state.width;
    state.growthCode = State::GrowthCode(state.width);
    return true;
  }
  ClearTables(*state.tables, State::CLEAR_CODE);
  state.width = State::INITIAL_WIDTH;
  state.growthCode = State::GrowthCode(State::INITIAL_WIDTH);
  state.nextCode = State::FIRST_FREE_CODE;
  state.zeroRuns = 1;
  written = PutCode<FLAVOUR>(state.writer, State::CLEAR_CODE, MAX_CODE_BITS);
  return false;
}

// The string prefix + c is not in the table and goes at `slot`: writes
// prefix, adds the string (or clears a full table). The caller's string
// then starts again at c. False once the output is full.
template <CodeFlavour FLAVOUR>
ENCODER_INLINE bool AddString(EncoderState<FLAVOUR>& state, int32_t prefix, int32_t c, uint32_t keyBits, int32_t slot) {
  EncoderTables<FLAVOUR>& tables = *state.tables;
  bool written = PutCode<FLAVOUR>(state.writer, static_cast<uint32_t>(prefix), state.width);
  if (!written) return false;
  if (state.nextCode >= state.growthCode && !GrowOrClear(state, written)) return written;
  const int32_t code = state.nextCode++;
  if (HoldsZeroKey(tables.hash[slot])) {
    state.zeroRuns = 1;  // "0 0" gives way, and every run with it
    tables.child[0] = NO_CHILD;
  }
  if (c == 0 && tables.zeroRunOf[prefix] == state.zeroRuns) {
    tables.zeroRunOf[code] = static_cast<int16_t>(++state.zeroRuns);
    tables.zeroRunCode[state.zeroRuns] = static_cast<int16_t>(code);
  }
  tables.hash[slot] = MakeSlot(keyBits, code);
  if (HasChildColumn<FLAVOUR>(c)) tables.child[prefix * CHILD_COLUMNS<FLAVOUR> + c] = static_cast<int16_t>(code);
  if (!CHILDREN_EMPTIED_BY_CLEAR<FLAVOUR>) EmptyChildren<FLAVOUR>(tables, code);
  return true;
}

// Where the probe for a string known not to be in the table ends: the slot
// the string goes in.
ENCODER_INLINE int32_t FreeSlotFrom(const HashSlot* hash, int32_t slot) {
  if (hash[slot] == EMPTY_SLOT) return slot;
  const int32_t step = slot == 0 ? 1 : HASH_SIZE - slot;
  do {
    slot -= step;
    if (slot < 0) slot += HASH_SIZE;
  } while (ProbeGoesOn(hash[slot]));
  return slot;
}

// One symbol of the image after the first: prefix becomes the code of the
// longer string, or (no match) the string restarts at c. False once the
// output is full.
template <CodeFlavour FLAVOUR>
ENCODER_INLINE bool EncodeSymbol(EncoderState<FLAVOUR>& state, const HashSlot* hash, int32_t& prefix, int32_t c) {
  const uint32_t keyBits = static_cast<uint32_t>((c << MAX_CODE_BITS) + prefix) << MAX_CODE_BITS;
  int32_t slot = (c << 4) ^ prefix;
  if (HasChildColumn<FLAVOUR>(c)) {
    // The child array holds every string of this column: the hash is only
    // probed for the new string's slot.
    const int16_t found = state.tables->child[prefix * CHILD_COLUMNS<FLAVOUR> + c];
    if (found != NO_CHILD) {
      prefix = found;
      return true;
    }
    slot = FreeSlotFrom(hash, slot);
  } else {
    HashSlot entry = hash[slot];
    if (HoldsKey(entry, keyBits)) {
      prefix = CodeIn(entry);
      return true;
    }
    if (entry != EMPTY_SLOT) {
      const int32_t step = slot == 0 ? 1 : HASH_SIZE - slot;
      for (;;) {
        slot -= step;
        if (slot < 0) slot += HASH_SIZE;
        entry = hash[slot];
        if (HoldsKey(entry, keyBits)) {
          prefix = CodeIn(entry);
          return true;
        }
        if (!ProbeGoesOn(entry)) break;
      }
    }
  }
  const bool written = AddString(state, prefix, c, keyBits, slot);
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
  constexpr int32_t WORD = static_cast<int32_t>(sizeof(DeltaWord));
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
  // Unaligned word loads are cheap here.
  while (zeroBytes + WORD <= byteCount) {
    DeltaWord word;
    std::memcpy(&word, bytes + zeroBytes, WORD);
    if (word != 0) break;
    zeroBytes += WORD;
  }
#else
  // Up to a word boundary byte by byte, then aligned words: a 32-bit ARM
  // handheld has no unaligned loads (a copy would become a library call).
  while (zeroBytes < byteCount && reinterpret_cast<uintptr_t>(bytes + zeroBytes) % WORD != 0 &&
         bytes[zeroBytes] == 0) {
    ++zeroBytes;
  }
  while (zeroBytes + WORD <= byteCount && reinterpret_cast<uintptr_t>(bytes + zeroBytes) % WORD == 0) {
    if (loadAligned<DeltaWord>(bytes + zeroBytes) != 0) break;
    zeroBytes += WORD;
  }
#endif
  while (zeroBytes < byteCount && bytes[zeroBytes] == 0) ++zeroBytes;
  end += zeroBytes * perByte;
  while (end < width && SymbolAt<FLAVOUR>(row, end) == 0) ++end;
  return end - x;
}

// The symbols of one row from `first` on: High the row's bytes, Low its
// 4-bit values, high nibble first. prefix carries the string across rows.
template <CodeFlavour FLAVOUR>
bool EncodeRow(EncoderState<FLAVOUR>& stateInOut, int32_t& prefixInOut, const uint8_t* row, int32_t first,
               int32_t width) {
  // The state stays in the caller's record: the symbol loop needs the
  // registers more than a new string does (the handheld's ARM has 13).
  EncoderState<FLAVOUR>& state = stateInOut;
  const HashSlot* hash = state.tables->hash;
  const int16_t* zeroRunOf = state.tables->zeroRunOf;
  const int16_t* zeroRunCode = state.tables->zeroRunCode;
  int32_t prefix = prefixInOut;
  bool written = true;
  for (int32_t x = first; x < width;) {
    const int32_t c = SymbolAt<FLAVOUR>(row, x);
    if (c != 0 || zeroRunOf[prefix] == 0) {
      if (!EncodeSymbol(state, hash, prefix, c)) {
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
        written = EncodeSymbol(state, hash, prefix, 0);
        ++x;
      }
    }
    if (!written) break;
  }
  prefixInOut = prefix;
  return written;
}

template <CodeFlavour FLAVOUR>
EncoderState<FLAVOUR> Unpack(const LzwRowEncoder& encoder) {
  EncoderState<FLAVOUR> state{static_cast<EncoderTables<FLAVOUR>*>(encoder.tables),
                              CodeWriter{encoder.next, encoder.end, static_cast<CodeBits>(encoder.bits), encoder.pending}};
  state.width = encoder.codeWidth;
  state.nextCode = encoder.nextCode;
  state.growthCode = encoder.growthCode;
  state.zeroRuns = encoder.zeroRuns;
  return state;
}

template <CodeFlavour FLAVOUR>
void Pack(const EncoderState<FLAVOUR>& state, LzwRowEncoder& encoder) {
  encoder.next = state.writer.next;
  encoder.bits = state.writer.bits;
  encoder.pending = state.writer.pending;
  encoder.codeWidth = state.width;
  encoder.nextCode = state.nextCode;
  encoder.growthCode = state.growthCode;
  encoder.zeroRuns = state.zeroRuns;
}

template <CodeFlavour FLAVOUR>
int32_t BeginWith(LzwRowEncoder& encoder, uint32_t capacity) {
  using State = EncoderState<FLAVOUR>;
  // Plain arrays that ClearTables fills before use: raw memory serves.
  uint8_t* block = LzwObtainTables(sizeof(EncoderTables<FLAVOUR>));
  if (block == nullptr) return LZW_NO_MEMORY;
  auto* tables = reinterpret_cast<EncoderTables<FLAVOUR>*>(block);
  encoder.tables = tables;
  encoder.end = encoder.output + capacity;
  State state{tables, CodeWriter{encoder.output, encoder.output + capacity}};
  if (FLAVOUR == CodeFlavour::Low) {
    if (capacity < LOW_LEADING_BYTES + 1) return LZW_OUTPUT_FULL;
    encoder.output[0] = 0;
    encoder.output[1] = static_cast<uint8_t>(State::INITIAL_WIDTH);
    state.writer.next += LOW_LEADING_BYTES;
  }
  ClearTables(*tables, State::CLEAR_CODE);
  for (int32_t c = 0; c < State::CLEAR_CODE; ++c) tables->zeroRunOf[c] = 0;
  tables->zeroRunOf[0] = 1;
  tables->zeroRunCode[1] = 0;
  const bool written = PutCode<FLAVOUR>(state.writer, State::CLEAR_CODE, State::INITIAL_WIDTH);
  Pack(state, encoder);
  return written ? LZW_OK : LZW_OUTPUT_FULL;
}

template <CodeFlavour FLAVOUR>
int32_t AddRowsWith(LzwRowEncoder& encoder, const uint8_t* row, uint32_t stride, int32_t count) {
  EncoderState<FLAVOUR> state = Unpack<FLAVOUR>(encoder);
  int32_t result = LZW_OK;
  for (int32_t y = 0; y < count; ++y, row += stride) {
    int32_t first = 0;
    if (encoder.prefix < 0) {  // the image's first symbol starts the first string
      encoder.prefix = SymbolAt<FLAVOUR>(row, 0);
      first = 1;
    }
    if (!EncodeRow(state, encoder.prefix, row, first, encoder.symbolsPerRow)) {
      result = LZW_OUTPUT_FULL;
      break;
    }
    ++encoder.rows;
  }
  Pack(state, encoder);
  return result;
}

template <CodeFlavour FLAVOUR>
int32_t EndWith(LzwRowEncoder& encoder) {
  using State = EncoderState<FLAVOUR>;
  EncoderState<FLAVOUR> state = Unpack<FLAVOUR>(encoder);
  // No width change between the final code and END_CODE: both in the final code's width.
  const bool written = PutCode<FLAVOUR>(state.writer, static_cast<uint32_t>(encoder.prefix), state.width) &&
                       PutCode<FLAVOUR>(state.writer, State::END_CODE, state.width) &&
                       FinishStream<FLAVOUR>(state.writer);
  Pack(state, encoder);
  return written ? LZW_OK : LZW_OUTPUT_FULL;
}

}  // namespace

int32_t LzwBeginRows(LzwRowEncoder* encoder, CodeFlavour flavour, int32_t symbolsPerRow, uint8_t* output,
                     uint32_t capacity) {
  *encoder = LzwRowEncoder{};
  encoder->flavour = flavour;
  encoder->symbolsPerRow = symbolsPerRow;
  encoder->output = output;
  encoder->state = LZW_BAD_IMAGE;
  if (!IsCodableImage(symbolsPerRow, 1, BitsPerPixelOf(flavour), flavour) || output == nullptr) return LZW_BAD_IMAGE;
  // The stream size is reported in 32 bits; a larger capacity is never needed.
  if (capacity > static_cast<uint32_t>(INT32_MAX)) capacity = static_cast<uint32_t>(INT32_MAX);
  encoder->state = flavour == CodeFlavour::High ? BeginWith<CodeFlavour::High>(*encoder, capacity)
                                                : BeginWith<CodeFlavour::Low>(*encoder, capacity);
  return encoder->state;
}

int32_t LzwAddRows(LzwRowEncoder* encoder, const uint8_t* firstRow, uint32_t stride, int32_t count) {
  if (encoder->state != LZW_OK) return encoder->state;
  if (firstRow == nullptr) return encoder->state = LZW_BAD_IMAGE;
  encoder->state = encoder->flavour == CodeFlavour::High
                       ? AddRowsWith<CodeFlavour::High>(*encoder, firstRow, stride, count)
                       : AddRowsWith<CodeFlavour::Low>(*encoder, firstRow, stride, count);
  return encoder->state;
}

uint64_t LzwBytesIfEnded(const LzwRowEncoder& encoder) {
  // The final code and END_CODE at the current width, and the closing byte.
  const uint64_t bits = static_cast<uint64_t>(encoder.next - encoder.output) * 8 +
                        static_cast<uint64_t>(encoder.pending) + 2 * static_cast<uint64_t>(encoder.codeWidth);
  return bits / 8 + 1;
}

int32_t LzwEndRows(LzwRowEncoder* encoder, int32_t* streamSize) {
  if (encoder->state == LZW_OK && encoder->rows == 0) encoder->state = LZW_BAD_IMAGE;
  if (encoder->state == LZW_OK) {
    encoder->state = encoder->flavour == CodeFlavour::High ? EndWith<CodeFlavour::High>(*encoder)
                                                           : EndWith<CodeFlavour::Low>(*encoder);
  }
  if (encoder->state == LZW_OK) *streamSize = static_cast<int32_t>(encoder->next - encoder->output);
  return encoder->state;
}

void LzwReleaseRows(LzwRowEncoder* encoder) {
  LzwGiveBackTables(static_cast<uint8_t*>(encoder->tables));
  encoder->tables = nullptr;
}

int32_t LzwEncode(CodecImage& image, CodeFlavour flavour, uint8_t* output, uint32_t capacity, int32_t* rowsThatFit) {
  if (rowsThatFit != nullptr) *rowsThatFit = 0;
  if (!IsCodableImage(image.width, image.height, image.bitsPerPixel, flavour) || image.buffer == nullptr ||
      output == nullptr) {
    return LZW_BAD_IMAGE;
  }
  LzwRowEncoder encoder;
  int32_t result = LzwBeginRows(&encoder, flavour, image.width, output, capacity);
  const uint32_t stride = static_cast<uint32_t>(RowStride(image.width, image.bitsPerPixel));
  int32_t fit = 0;
  for (int32_t y = 0; y < image.height && result == LZW_OK; ++y) {
    result = LzwAddRows(&encoder, image.buffer + stride * static_cast<uint32_t>(y), stride, 1);
    if (result == LZW_OK && LzwBytesIfEnded(encoder) <= capacity) fit = y + 1;
  }
  int32_t streamSize = 0;
  if (result == LZW_OK) result = LzwEndRows(&encoder, &streamSize);
  LzwReleaseRows(&encoder);
  if (result == LZW_OK) {
    image.streamSize = streamSize;
    image.buffer = output;
    fit = image.height;
  }
  if (rowsThatFit != nullptr) *rowsThatFit = fit;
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
