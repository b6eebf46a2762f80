/*
 * Finds which pixels differ between two raw screen copies, merges such rectangles, and codes a
 * chosen part of a screen as an RGB PNG in memory. EncodeScreenRectPng converts and crops the
 * copy, then leaves the coding to EncodePng. Rectangles count device pixels in both colour modes,
 * and nothing is kept between calls.
 */
#include "cli/gateway/screen_png.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "cli/screen_image.h"

ScreenRect UnionRect(const ScreenRect& a, const ScreenRect& b) {
  // An empty rectangle still has a position, usually 0,0, which would stretch the union to the
  // corner if it took part.
  if (IsEmptyRect(a)) return b;
  if (IsEmptyRect(b)) return a;
  const int32_t left = std::min(a.x, b.x);
  const int32_t top = std::min(a.y, b.y);
  const int32_t right = std::max(a.x + a.w, b.x + b.w);
  const int32_t bottom = std::max(a.y + a.h, b.y + b.h);
  return ScreenRect{left, top, right - left, bottom - top};
}

ScreenRect ChangedRect(const uint8_t* before, const uint8_t* after, ColorMode mode) {
  const uint32_t rowBytes = mode == ColorMode::High ? HIGH_ROW_BYTES : LOW_ROW_BYTES;
  // Bytes per unit compared, and pixels a unit covers.
  const uint32_t unitBytes = mode == ColorMode::High ? 2 : 1;
  const int32_t unitPixels = mode == ColorMode::High ? 1 : 2;
  int32_t top = -1;
  int32_t bottom = -1;
  uint32_t left = rowBytes;
  uint32_t right = 0;
  for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    const uint8_t* a = before + static_cast<uint32_t>(y) * rowBytes;
    const uint8_t* b = after + static_cast<uint32_t>(y) * rowBytes;
    if (std::memcmp(a, b, rowBytes) == 0) continue;
    if (top < 0) top = y;
    bottom = y;
    // memcmp has shown that this row differs, so both scans stop inside it without a bounds check.
    uint32_t first = 0;
    while (a[first] == b[first]) ++first;
    uint32_t last = rowBytes - 1;
    while (a[last] == b[last]) --last;
    left = std::min(left, first / unitBytes);
    right = std::max(right, last / unitBytes + 1);
  }
  if (top < 0) return ScreenRect{};
  // Left and right count units, right being exclusive. In Low, differing bytes 3 to 5 give left 3
  // and right 6, so x is 6 and w is 6 pixels; the box may include an unchanged neighbour sharing a
  // byte.
  return ScreenRect{static_cast<int32_t>(left) * unitPixels, top,
                    static_cast<int32_t>(right - left) * unitPixels, bottom - top + 1};
}

bool EncodePng(const RgbImage& image, std::vector<uint8_t>* png) {
  // The simplified API reports errors in the record instead of by longjmp.
  png_image header;
  std::memset(&header, 0, sizeof header);
  header.version = PNG_IMAGE_VERSION;
  header.width = static_cast<png_uint_32>(image.width);
  header.height = static_cast<png_uint_32>(image.height);
  header.format = PNG_FORMAT_RGB;
  // Screen updates go out at the poll rate: speed counts more than the last few bytes.
  header.flags = PNG_IMAGE_FLAG_FAST;
  png_alloc_size_t size = 0;
  // This libpng macro takes the addresses of header and size itself. It stores the length needed,
  // which the second call takes as the buffer's capacity and replaces with the bytes written.
  if (png_image_write_get_memory_size(header, size, 0, image.pixels.data(), image.width * 3,
                                      nullptr) == 0) {
    png_image_free(&header);
    return false;
  }
  png->resize(size);
  const int ok = png_image_write_to_memory(&header, png->data(), &size, 0, image.pixels.data(),
                                           image.width * 3, nullptr);
  png_image_free(&header);
  if (ok == 0) return false;
  png->resize(size);
  return true;
}

bool EncodeScreenRectPng(const uint8_t* screen, ColorMode mode, const ScreenRect& rect,
                         std::vector<uint8_t>* png) {
  if (IsEmptyRect(rect) || rect.x < 0 || rect.y < 0 || rect.x + rect.w > SCREEN_WIDTH ||
      rect.y + rect.h > SCREEN_HEIGHT) {
    return false;
  }
  const RgbImage whole = ScreenCopyToRgb(screen, mode);
  RgbImage part;
  part.width = rect.w;
  part.height = rect.h;
  part.pixels.resize(static_cast<size_t>(rect.w) * static_cast<size_t>(rect.h) * 3);
  for (int32_t row = 0; row < rect.h; ++row) {
    // Rows in both images are packed, three bytes a pixel without padding.
    const size_t from = (static_cast<size_t>(rect.y + row) * SCREEN_WIDTH + rect.x) * 3;
    std::memcpy(&part.pixels[static_cast<size_t>(row) * rect.w * 3], &whole.pixels[from],
                static_cast<size_t>(rect.w) * 3);
  }
  return EncodePng(part, png);
}
