#include "cli/image_search.h"

#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace {

// How many pixels of the needle are tried at each place before the whole of
// it: most places fail on the first one or two.
constexpr size_t SAMPLE_COUNT = 12;
// With the pixels learnt from places that failed late.
constexpr size_t MAX_SAMPLES = 32;

bool nearColour(const uint8_t* a, const uint8_t* b, int32_t tolerance) {
  return std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance &&
         std::abs(a[2] - b[2]) <= tolerance;
}

uint32_t colourAt(const RgbImage& image, size_t pixel) {
  const uint8_t* p = &image.pixels[pixel * 3];
  return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

// The pixels (as indices into the needle) tried first: those unlike the
// needle's commonest colour (its background, which matches everywhere
// around it), spread over the picture, then any others to make up the count.
std::vector<size_t> samplePixels(const RgbImage& needle) {
  const size_t count = static_cast<size_t>(needle.width) * static_cast<size_t>(needle.height);
  std::unordered_map<uint32_t, size_t> histogram;
  uint32_t common = 0;
  size_t commonCount = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t seen = ++histogram[colourAt(needle, i)];
    if (seen > commonCount) commonCount = seen, common = colourAt(needle, i);
  }
  std::vector<size_t> distinct, plain;
  const size_t stride = count / 97 + 1;  // a prime, so the samples do not line up in columns
  for (size_t i = count / 2 % stride; i < count; i += stride) {
    (colourAt(needle, i) != common ? distinct : plain).push_back(i);
  }
  std::vector<size_t> samples;
  for (size_t i = 0; i < distinct.size() && samples.size() < SAMPLE_COUNT;
       i += distinct.size() / SAMPLE_COUNT + 1) {
    samples.push_back(distinct[i]);
  }
  for (size_t i = 0; i < plain.size() && samples.size() < SAMPLE_COUNT; ++i) {
    samples.push_back(plain[i]);
  }
  return samples;
}

// The first pixel of the needle (row by row) that does not match at the
// place, or SIZE_MAX when all do.
size_t firstMismatch(const RgbImage& screen, const RgbImage& needle, int32_t left, int32_t top,
                     int32_t tolerance) {
  for (int32_t y = 0; y < needle.height; ++y) {
    const uint8_t* onScreen =
        &screen.pixels[(static_cast<size_t>(top + y) * screen.width + left) * 3];
    const uint8_t* inNeedle = &needle.pixels[static_cast<size_t>(y) * needle.width * 3];
    for (int32_t x = 0; x < needle.width; ++x) {
      if (!nearColour(onScreen + x * 3, inNeedle + x * 3, tolerance)) {
        return static_cast<size_t>(y) * needle.width + x;
      }
    }
  }
  return SIZE_MAX;
}

bool samplesMatch(const RgbImage& screen, const RgbImage& needle, const std::vector<size_t>& samples,
                  int32_t left, int32_t top, int32_t tolerance) {
  for (size_t sample : samples) {
    const size_t sx = sample % static_cast<size_t>(needle.width);
    const size_t sy = sample / static_cast<size_t>(needle.width);
    const size_t at = ((top + sy) * static_cast<size_t>(screen.width) + left + sx) * 3;
    if (!nearColour(&screen.pixels[at], &needle.pixels[sample * 3], tolerance)) return false;
  }
  return true;
}

}  // namespace

int64_t CountDifferingPixels(const RgbImage& screen, const RgbImage& reference,
                             const ScreenRegion& region, int32_t tolerance) {
  const bool wholeScreen = reference.width == screen.width && reference.height == screen.height;
  int64_t differing = 0;
  for (int32_t y = 0; y < region.height; ++y) {
    for (int32_t x = 0; x < region.width; ++x) {
      const size_t onScreen =
          (static_cast<size_t>(region.y + y) * screen.width + region.x + x) * 3;
      const size_t inReference =
          wholeScreen ? onScreen : (static_cast<size_t>(y) * reference.width + x) * 3;
      if (!nearColour(&screen.pixels[onScreen], &reference.pixels[inReference], tolerance)) {
        ++differing;
      }
    }
  }
  return differing;
}

bool FindImage(const RgbImage& screen, const RgbImage& needle, const ScreenRegion& region,
               int32_t tolerance, int32_t* x, int32_t* y) {
  if (needle.width < 1 || needle.height < 1 || needle.width > region.width ||
      needle.height > region.height) {
    return false;
  }
  std::vector<size_t> samples = samplePixels(needle);
  for (int32_t top = region.y; top + needle.height <= region.y + region.height; ++top) {
    for (int32_t left = region.x; left + needle.width <= region.x + region.width; ++left) {
      if (!samplesMatch(screen, needle, samples, left, top, tolerance)) continue;
      const size_t mismatch = firstMismatch(screen, needle, left, top, tolerance);
      if (mismatch == SIZE_MAX) {
        *x = left;
        *y = top;
        return true;
      }
      // A pixel the samples missed told this place apart: it is tried first
      // from now on, so a needle that is mostly background fails fast too.
      if (samples.size() < MAX_SAMPLES) samples.insert(samples.begin(), mismatch);
    }
  }
  return false;
}
