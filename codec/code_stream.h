#pragma once
// The two flavours of the LZW code stream that carries every frame payload.
// High: bytes, most significant bit first, width grows one code early (TIFF's
// conventions). Low: 4-bit symbols, least significant bit first, two leading
// bytes 0 and the initial width (GIF's code conventions, its own framing).
// Shared by the agent's encoder and the viewer's decoder.
#include <cstdint>

enum class CodeFlavour : uint8_t { High, Low };

constexpr int32_t MAX_CODE_BITS = 12;
constexpr int32_t HASH_SIZE = 5003;
constexpr int32_t CODE_TABLE_SIZE = 1 << MAX_CODE_BITS;  // 4096 codes, 0 ... 4095

constexpr int32_t HIGH_INITIAL_WIDTH = 9;
constexpr int32_t HIGH_CLEAR_CODE = 256;
constexpr int32_t HIGH_END_CODE = 257;
constexpr int32_t HIGH_FIRST_FREE_CODE = 258;
constexpr int32_t HIGH_TABLE_LIMIT = 4095;  // table full when the next free code reaches it
constexpr int32_t HIGH_BITS_PER_PIXEL = 8;

constexpr int32_t LOW_INITIAL_WIDTH = 5;  // bitsPerPixel + 1
constexpr int32_t LOW_CLEAR_CODE = 16;
constexpr int32_t LOW_END_CODE = 17;
constexpr int32_t LOW_FIRST_FREE_CODE = 18;
constexpr int32_t LOW_TABLE_LIMIT = 4096;
constexpr int32_t LOW_LEADING_BYTES = 2;  // 0, then the initial code width
constexpr int32_t LOW_BITS_PER_PIXEL = 4;

// The initial widths a decoder accepts from a Low stream's second byte: below 2
// there is no room for a clear and an end code beside the symbols, above 12 the
// first code would not fit the table.
constexpr int32_t MIN_INITIAL_WIDTH = 2;
constexpr int32_t MAX_INITIAL_WIDTH = MAX_CODE_BITS;

// Results of the encoder and the decoder.
constexpr int32_t LZW_OK = 0;
constexpr int32_t LZW_OUTPUT_FULL = -1;  // encoder: the stream would not fit the buffer given
constexpr int32_t LZW_BAD_IMAGE = -2;    // either: width, height or bitsPerPixel unusable; nothing done
constexpr int32_t LZW_NO_MEMORY = -3;    // either: the tables could not be obtained; nothing done
constexpr int32_t LZW_ENDED_EARLY = 1;   // decoder: END_CODE or bytes ran out before the last row
constexpr int32_t LZW_BAD_STREAM = 2;    // decoder: undefined code or oversize string; rows so far kept

inline int32_t BitsPerPixelOf(CodeFlavour flavour) {
  return flavour == CodeFlavour::High ? HIGH_BITS_PER_PIXEL : LOW_BITS_PER_PIXEL;
}

// The largest row stride: RowStride keeps strides to 16 bits, multiples of 4.
constexpr int32_t MAX_ROW_STRIDE = 0xFFFC;

// The images both ends code: High rows of bytes, Low rows of 4-bit pixels, at
// least one symbol and one row, and rows short enough for a 16-bit stride to
// hold them (a longer row would wrap its stride and rows would overlap).
inline bool IsCodableImage(int32_t width, int32_t height, int32_t bitsPerPixel, CodeFlavour flavour) {
  if (width < 1 || height < 1 || bitsPerPixel != BitsPerPixelOf(flavour)) return false;
  const int64_t rowBytes = bitsPerPixel == LOW_BITS_PER_PIXEL ? (int64_t{width} + 1) / 2 : width;
  return rowBytes <= MAX_ROW_STRIDE;
}
