/*
 * Integer arithmetic turning a row's width and pixel depth into byte counts.
 */
#include "codec/codec_image.h"

int32_t RowStride(int32_t w, int32_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1: return ((w + 31) >> 3) & 0xFFFC;
    // Width 5 at 4 bits: 3 bytes of pixels, then (3 + 3) & 0xFFFC = 4.
    case 4: return (((w + 1) >> 1) + 3) & 0xFFFC;
    case 8: return (w + 3) & 0xFFFC;
    case 16: return (2 * w + 3) & 0xFFFC;
    case 24: return (3 * w + 3) & 0xFFFC;
    default: return 0;
  }
}

int32_t RowBytes(int32_t w, int32_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1: return (w + 7) >> 3;
    case 4: return (w + 1) >> 1;
    case 8: return w;
    case 24: return 3 * w;
    default: return 0;
  }
}
