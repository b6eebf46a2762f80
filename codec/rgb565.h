#pragma once
// The screen's RGB565 pixels widened to 8 bits a channel, the top bits
// repeated into the low ones so that full scale stays full scale. Pictures
// the host and the client write from the same screen agree to the bit.
#include <cstdint>

// Where each channel lies in a pixel, as 16-bit bit-field bitmaps name them.
constexpr uint32_t RGB565_RED_MASK = 0xF800;
constexpr uint32_t RGB565_GREEN_MASK = 0x07E0;
constexpr uint32_t RGB565_BLUE_MASK = 0x001F;

inline void Rgb565ToRgb888(uint16_t pixel, uint8_t rgb[3]) {
  const uint32_t r5 = (pixel >> 11) & 0x1F;
  const uint32_t g6 = (pixel >> 5) & 0x3F;
  const uint32_t b5 = pixel & 0x1F;
  rgb[0] = static_cast<uint8_t>((r5 << 3) | (r5 >> 2));
  rgb[1] = static_cast<uint8_t>((g6 << 2) | (g6 >> 4));
  rgb[2] = static_cast<uint8_t>((b5 << 3) | (b5 >> 2));
}
