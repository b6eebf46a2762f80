#pragma once
// The low-colour quantisation: every raw RGB565 frame-buffer value mapped to
// the 4-bit index of the nearest LOW_COLOR_PALETTE colour. Built once by the
// export's set-up; peers only ever see the indices.
#include <cstdint>

// The index for one pixel: its channels widened to 8 bits as every picture of
// the screen widens them (codec/rgb565.h), then the palette colour at the
// least squared RGB distance, the lower index on a tie.
uint8_t ColorIndexFor(uint16_t value);

// Fills all 65 536 entries of `table` (owned by the caller).
void BuildColorTable(uint8_t* table);
