#pragma once
// The picture the stand-in gx.dll shows on its panel, and the test program
// expects to decode: smooth bands, sharp edges and a few lone pixels, so
// that both delta passes and the LZW code see varied input. Row-major
// RGB565, pixel (x, y) of the 240 x 320 screen.
#include <cstdint>

inline uint16_t TestPicturePixel(int32_t x, int32_t y) {
  const uint32_t red = static_cast<uint32_t>(x * 31 / 239);
  const uint32_t green = static_cast<uint32_t>((y / 20) % 2 == 0 ? y * 63 / 319 : 63 - y * 63 / 319);
  const uint32_t blue = static_cast<uint32_t>(((x / 16) ^ (y / 16)) & 1 ? 31 : (x + y) % 7);
  uint16_t value = static_cast<uint16_t>((red << 11) | (green << 5) | blue);
  if ((x * 13 + y * 7) % 97 == 0) value = 0xFFFF;
  return value;
}
