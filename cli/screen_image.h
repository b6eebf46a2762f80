#pragma once
// The screen copy as an 8-bit RGB picture: RGB565 pixels widened with their
// top bits repeated below (r8 = r5 << 3 | r5 >> 2, g8 = g6 << 2 | g6 >> 4),
// or the 4-bit indices through LOW_COLOR_PALETTE.
#include <cstdint>

#include "cli/image_writer.h"
#include "protocol/limits.h"

// `screenCopy` holds SCREEN_BYTES in the mirror's layout for `mode`.
RgbImage ScreenCopyToRgb(const uint8_t* screenCopy, ColorMode mode);

