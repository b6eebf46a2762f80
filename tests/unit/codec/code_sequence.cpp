/*
 * Converts between bytes and (code, width) pairs. SplitCodes replays a decoder's bookkeeping, with
 * string lengths in place of the strings, to know how wide each code is; PackCodes tracks nothing
 * and writes the widths it is given.
 */
#include "tests/unit/codec/code_sequence.h"

namespace {

// High counts from a byte's top bit, Low from its bottom bit: bit 9 is in byte 1, shifted down by
// 6 for High and by 1 for Low.
int32_t BitAt(const std::vector<uint8_t>& stream, int64_t bit, CodeFlavour flavour) {
  const uint8_t byte = stream[static_cast<size_t>(bit / 8)];
  const int32_t offset = static_cast<int32_t>(bit % 8);
  return flavour == CodeFlavour::High ? (byte >> (7 - offset)) & 1 : (byte >> offset) & 1;
}

}  // namespace

SplitStream SplitCodes(const std::vector<uint8_t>& stream, CodeFlavour flavour, int64_t symbols) {
  SplitStream split;
  const bool high = flavour == CodeFlavour::High;
  int64_t bit = 0;
  int32_t initialWidth = HIGH_INITIAL_WIDTH;
  if (!high) {
    if (stream.size() < 2) return split;
    initialWidth = stream[1];
    bit = 16;
  }
  const int32_t clearCode = 1 << (initialWidth - 1);
  std::vector<int64_t> lengths(CODE_TABLE_SIZE, 1);
  int32_t width = initialWidth;
  int32_t finalWidth = initialWidth;
  int32_t nextFree = clearCode + 2;
  int32_t previous = -1;
  int64_t symbolsSeen = 0;
  const int64_t bits = static_cast<int64_t>(stream.size()) * 8;
  for (;;) {
    // The last data code may have raised width, but END_CODE comes in the width that code was read
    // in.
    const int32_t readWidth = symbolsSeen >= symbols ? finalWidth : width;
    if (bit + readWidth > bits) break;
    int32_t code = 0;
    for (int32_t i = 0; i < readWidth; ++i) {
      const int32_t value = BitAt(stream, bit + i, flavour);
      code = high ? (code << 1) | value : code | (value << i);
    }
    bit += readWidth;
    split.codes.push_back({code, readWidth});
    if (code == clearCode + 1) {
      split.ended = symbolsSeen == symbols;
      break;
    }
    if (symbolsSeen >= symbols) break;
    if (code == clearCode) {
      width = initialWidth;
      nextFree = clearCode + 2;
      previous = -1;
      continue;
    }
    const bool defined = code < clearCode || (code > clearCode + 1 && code < nextFree);
    // nextFree itself is allowed after a data code: in 256, 3, 258 the last means "3 3", the
    // previous string plus its own first symbol.
    if (!defined && (previous < 0 || code != nextFree)) break;
    // The entry must be made before the lengths are summed, since code may be this very entry.
    if (previous >= 0) {
      if (nextFree >= CODE_TABLE_SIZE) break;
      lengths[static_cast<size_t>(nextFree)] = lengths[static_cast<size_t>(previous)] + 1;
      ++nextFree;
    }
    symbolsSeen += lengths[static_cast<size_t>(code)];
    previous = code;
    finalWidth = width;
    // High widens when the next free code reaches 2^w - 1, Low when it reaches 2^w.
    const int32_t limit = high ? (1 << width) - 1 : 1 << width;
    // From 9 bits, High reaches 511 with its 254th data code after a clear, so the 255th is read
    // in 10.
    if (nextFree >= limit && width < MAX_CODE_BITS) ++width;
  }
  split.endBit = bit;
  return split;
}

std::vector<uint8_t> PackCodes(const std::vector<CodeWord>& codes, CodeFlavour flavour, int32_t initialWidth) {
  std::vector<uint8_t> stream;
  int64_t bit = 0;
  if (flavour == CodeFlavour::Low) {
    stream = {0, static_cast<uint8_t>(initialWidth)};
    bit = 16;
  }
  for (const CodeWord& word : codes) {
    for (int32_t i = 0; i < word.width; ++i, ++bit) {
      // A byte is added just as its first bit is due, so back() is the byte that holds bit.
      if (static_cast<size_t>(bit / 8) >= stream.size()) stream.push_back(0);
      const int32_t offset = static_cast<int32_t>(bit % 8);
      if (flavour == CodeFlavour::High) {
        if ((word.code >> (word.width - 1 - i)) & 1) stream.back() |= static_cast<uint8_t>(0x80 >> offset);
      } else {
        if ((word.code >> i) & 1) stream.back() |= static_cast<uint8_t>(1 << offset);
      }
    }
  }
  // The byte that holds the next free bit closes the stream.
  stream.resize(static_cast<size_t>(bit / 8 + 1), 0);
  return stream;
}

// With codes 256, 1, 2, 256, 3 and clearCode 256, at 3 gives 2 and at 4 gives 0. at must not
// exceed the size of codes.
int32_t CodesSinceClear(const std::vector<CodeWord>& codes, size_t at, int32_t clearCode) {
  int32_t count = 0;
  for (size_t i = 0; i < at; ++i) count = codes[i].code == clearCode ? 0 : count + 1;
  return count;
}
