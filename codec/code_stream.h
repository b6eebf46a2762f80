#pragma once
// The two flavours of the LZW code stream that carries every frame payload.
// High: bytes, most significant bit first, width grows one code early (TIFF's
// conventions). Low: 4-bit symbols, least significant bit first, two leading
// bytes 0 and the initial width (GIF's code conventions, its own framing).
#include <cstdint>

enum class CodeFlavour : uint8_t { High, Low };

constexpr int32_t MAX_CODE_BITS = 12;
constexpr int32_t HASH_SIZE = 5003;

constexpr int32_t HIGH_INITIAL_WIDTH = 9;
constexpr int32_t HIGH_CLEAR_CODE = 256;
constexpr int32_t HIGH_END_CODE = 257;
constexpr int32_t HIGH_FIRST_FREE_CODE = 258;
constexpr int32_t HIGH_TABLE_LIMIT = 4095;  // table full when the next free code reaches it

constexpr int32_t LOW_INITIAL_WIDTH = 5;    // bitsPerPixel + 1
constexpr int32_t LOW_CLEAR_CODE = 16;
constexpr int32_t LOW_END_CODE = 17;
constexpr int32_t LOW_FIRST_FREE_CODE = 18;
constexpr int32_t LOW_TABLE_LIMIT = 4096;
constexpr int32_t LOW_LEADING_BYTES = 2;    // 0, then the initial code width

// Results of the encoder and the decoder.
constexpr int32_t LZW_OK = 0;
constexpr int32_t LZW_OUTPUT_FULL = -1;     // encoder: the stream would not fit the buffer given
constexpr int32_t LZW_ENDED_EARLY = 1;      // decoder: END_CODE or bytes ran out before the last row
constexpr int32_t LZW_BAD_STREAM = 2;       // decoder: undefined code or oversize string; rows so far kept
