#pragma once
// The images the LZW benchmarks compress: what the agent hands its encoder.
// Each is the delta of two handheld screens (XOR of the new screen with the
// previous one, then each row XORed with the row below and each pixel with
// its right neighbour: 16-bit pixels in High, bytes in Low), cut to the
// rectangle a frame update would carry.
#include <cstdint>
#include <string>
#include <vector>

#include "codec/code_stream.h"

struct BenchImage {
  std::string name;
  CodeFlavour flavour;
  int32_t width;  // symbols a row: bytes (High) or pixels (Low)
  int32_t height;
  int32_t stride;                 // RowStride(width, bitsPerPixel)
  std::vector<uint8_t> rows;      // RowStride apart, as LzwEncode takes them
  std::vector<uint8_t> tight;     // the same rows without padding (High bytes, Low packed nibbles)
  std::vector<uint8_t> unpacked;  // one symbol a byte (what giflib takes for Low)
  int64_t imageBytes() const { return static_cast<int64_t>(tight.size()); }
};

// Full screens, clock digits and a list band, UI-like and photo-like, both flavours.
std::vector<BenchImage> MakeBenchImages();
