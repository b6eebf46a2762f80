#pragma once
// Pictures on the screen: how many pixels of a part of the screen differ from
// a reference, and where a small picture stands on the screen. Pixels match
// when each of red, green and blue is at most `tolerance` apart.
// Plain functions over the caller's pictures; any thread.
#include <cstdint>

#include "cli/actions.h"
#include "cli/image_writer.h"

// Pixels of `region` of the whole-screen `screen` that differ from
// `reference`: a whole-screen picture, compared at the region's place, or
// one of the region's size.
int64_t CountDifferingPixels(const RgbImage& screen, const RgbImage& reference,
                             const ScreenRegion& region, int32_t tolerance);

// The top-left corner of the first place, row by row, where all of `needle`
// matches the screen within `region`; false when there is none (or it does
// not fit the region).
bool FindImage(const RgbImage& screen, const RgbImage& needle, const ScreenRegion& region,
               int32_t tolerance, int32_t* x, int32_t* y);
