/*
 * Searches the palette once for every possible pixel value, so the low-colour capture needs only
 * one table load per pixel.
 */
#include "agent/color_table.h"

#include "agent/agent_state.h"
#include "codec/palette.h"
#include "codec/rgb565.h"

uint8_t ColorIndexFor(uint16_t v) {
  uint8_t rgb[3];
  Rgb565ToRgb888(v, rgb);
  uint32_t best = 0;
  uint32_t bestDistance = UINT32_MAX;
  for (uint32_t i = 0; i < 16; ++i) {
    const int32_t dr = rgb[0] - LOW_COLOR_PALETTE[i].red;
    const int32_t dg = rgb[1] - LOW_COLOR_PALETTE[i].green;
    const int32_t db = rgb[2] - LOW_COLOR_PALETTE[i].blue;
    // With 8-bit channels the sum is at most 3 * 255 * 255 = 195075, well inside int32_t.
    const uint32_t distance = static_cast<uint32_t>(dr * dr + dg * dg + db * db);
    if (distance < bestDistance) {  // strictly less: a tie keeps the lower index
      best = i;
      bestDistance = distance;
    }
  }
  return static_cast<uint8_t>(best);
}

void BuildColorTable(uint8_t* table) {
  // The counter is 32 bits wide because a uint16_t would wrap from 65535 to 0 and never end the
  // loop.
  for (uint32_t v = 0; v < COLOR_TABLE_BYTES; ++v) table[v] = ColorIndexFor(static_cast<uint16_t>(v));
}
