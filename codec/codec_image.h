#pragma once
// The descriptor of an image handed to the LZW encoder or decoder.
#include <cstdint>

struct CodecImage {
  int32_t streamSize = 0;    // encoder: set to the code-stream bytes written; decoder: bytes available
  int32_t width = 0;         // symbols per row: bytes at 8 bits per pixel, pixels at 4
  int32_t height = 0;        // rows
  int32_t bitsPerPixel = 0;  // 8 (High payloads) or 4 (Low payloads); 1, 16, 24 known to the row sizes
  uint8_t* buffer = nullptr; // encoder input rows (RowStride apart); on return the code stream
};

// Bytes from one row to the next: the row rounded up to 4 bytes, kept to 16 bits.
int32_t RowStride(int32_t width, int32_t bitsPerPixel);
// Bytes that hold a row's pixels.
int32_t RowBytes(int32_t width, int32_t bitsPerPixel);
