/*
 * Goes through the screen copy row by row and fills three bytes per pixel, red first, decoding
 * each pixel as `mode` says.
 */
#include "cli/screen_image.h"

#include "codec/palette.h"
#include "codec/rgb565.h"
#include "protocol/byte_order.h"

RgbImage ScreenCopyToRgb(const uint8_t* screenCopy, ColorMode mode) {
  RgbImage image;
  image.width = SCREEN_WIDTH;
  image.height = SCREEN_HEIGHT;
  image.pixels.resize(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * 3);
  for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int32_t x = 0; x < SCREEN_WIDTH; ++x) {
      uint8_t* out = &image.pixels[(static_cast<size_t>(y) * SCREEN_WIDTH + x) * 3];
      if (mode == ColorMode::High) {
        Rgb565ToRgb888(readU16le(screenCopy + y * HIGH_ROW_BYTES + x * 2), out);
        continue;
      }
      // Two pixels share a byte, the left one in the high nibble: x = 5 reads byte 2 of its row
      // and takes the low four bits.
      const uint8_t pair = screenCopy[y * LOW_ROW_BYTES + x / 2];
      const PaletteColor& c = LOW_COLOR_PALETTE[(x % 2 == 0) ? pair >> 4 : pair & 0x0F];
      out[0] = c.red;
      out[1] = c.green;
      out[2] = c.blue;
    }
  }
  return image;
}
