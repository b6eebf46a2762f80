#pragma once
// Test-only views of a code stream as (code, width) pairs: SplitCodes reads a
// stream the way any reader of the format must (tracking the next free code,
// the string lengths and the width rules itself), PackCodes writes given pairs
// in a flavour's bit order so that tests can hand-build streams the encoder
// would never write.
#include <cstdint>
#include <ostream>
#include <vector>

#include "codec/code_stream.h"

struct CodeWord {
  int32_t code;
  int32_t width;
  bool operator==(const CodeWord& other) const { return code == other.code && width == other.width; }
};

inline std::ostream& operator<<(std::ostream& out, const CodeWord& word) {
  return out << word.code << "/" << word.width;
}

struct SplitStream {
  std::vector<CodeWord> codes;  // up to and including END_CODE
  bool ended = false;           // END_CODE was read where the image's symbols end
  int64_t endBit = 0;           // the bit after the last code read, counted from byte 0
};

// Reads codes until END_CODE, an undefined code or the end of the bytes. Once
// the codes have given `symbols` symbols the next one must be END_CODE, in the
// final code's width.
SplitStream SplitCodes(const std::vector<uint8_t>& stream, CodeFlavour flavour, int64_t symbols);

// Low streams get the leading bytes 0 and initialWidth.
std::vector<uint8_t> PackCodes(const std::vector<CodeWord>& codes, CodeFlavour flavour,
                               int32_t initialWidth = LOW_INITIAL_WIDTH);

// Data codes written since the last clear before index `at` of codes.
int32_t CodesSinceClear(const std::vector<CodeWord>& codes, size_t at, int32_t clearCode);
