#pragma once
// PNG pictures of the mirrored screen, or of one rectangle of it, in memory:
// what the gateway sends its browsers and serves as a screenshot. The pixels
// are those of kestrane-cli screenshot (cli/screen_image.h). Any thread; the
// caller owns every buffer.
#include <cstdint>
#include <vector>

#include "cli/image_writer.h"
#include "protocol/limits.h"

// A rectangle of device pixels; empty when w or h is 0.
struct ScreenRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
};

constexpr ScreenRect WHOLE_SCREEN = {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};

inline bool IsEmptyRect(const ScreenRect& r) { return r.w <= 0 || r.h <= 0; }
// The smallest rectangle holding both; an empty one adds nothing.
ScreenRect UnionRect(const ScreenRect& a, const ScreenRect& b);

// The bounding box of the pixels that differ between two screens in `mode`'s
// layout (SCREEN_BYTES each; Low uses the first LOW_IMAGE_BYTES); empty when equal.
ScreenRect ChangedRect(const uint8_t* before, const uint8_t* after, ColorMode mode);

// `image` as PNG (8-bit RGB) into *png. False when libpng failed.
bool EncodePng(const RgbImage& image, std::vector<uint8_t>* png);

// The rectangle (inside the screen) of a screen copy as PNG.
bool EncodeScreenRectPng(const uint8_t* screen, ColorMode mode, const ScreenRect& rect,
                         std::vector<uint8_t>* png);
