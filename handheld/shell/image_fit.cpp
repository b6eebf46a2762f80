/*
 * Resamples an RGB picture into an RGB565 buffer by treating the two axes separately. The fit mode
 * first becomes a scaled size, which is centred on the output; each axis then gets a table of
 * source samples and weights per output position, and the pixel loop combines the two tables.
 * Positions outside the scaled picture have no weights and so come out black. The image must have
 * nonzero sides, as they are used as divisors.
 */
#include "handheld/shell/image_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "handheld/shell/canvas.h"

namespace {

// One output sample along an axis: a run of source samples and their weights
// (in 1/65536) that sum to 65536.
struct Taps {
  int32_t first = 0;
  std::vector<uint32_t> weights;
};

// Taps for output positions 0 .. outputLength - 1 of an axis whose source of
// sourceLength samples is drawn scaledLength long, starting at output
// position offset (negative when the start is cut off).
std::vector<Taps> AxisTaps(int32_t sourceLength, int32_t scaledLength, int32_t offset,
                           int32_t outputLength) {
  std::vector<Taps> taps(static_cast<size_t>(outputLength));
  // Source samples per scaled sample: above 1 the axis shrinks, otherwise it is enlarged or kept.
  double scale = static_cast<double>(sourceLength) / scaledLength;
  for (int32_t i = 0; i < outputLength; ++i) {
    int32_t scaled = i - offset;
    if (scaled < 0 || scaled >= scaledLength) continue;  // a bar: no taps
    Taps& tap = taps[static_cast<size_t>(i)];
    if (scale > 1.0) {
      // Area average of the source span [start, end).
      double start = scaled * scale, end = (scaled + 1) * scale;
      tap.first = static_cast<int32_t>(std::floor(start));
      // The clamp stops a rounding error in end from reaching past the last source sample. For 5
      // samples drawn as 2, position 0 covers [0, 2.5) and takes samples 0 to 2 with shares 0.4,
      // 0.4 and 0.2.
      int32_t last = std::min(sourceLength - 1, static_cast<int32_t>(std::ceil(end)) - 1);
      for (int32_t s = tap.first; s <= last; ++s) {
        double overlap = std::min<double>(end, s + 1) - std::max<double>(start, s);
        tap.weights.push_back(static_cast<uint32_t>(std::lround(overlap / scale * 65536.0)));
      }
    } else {
      // Pixel centres are aligned, and positions beyond the outer centres are held at the edge
      // sample. For 2 samples drawn as 4, the centres are 0, 0.25, 0.75 and 1, so position 1 mixes
      // three quarters of sample 0 with a quarter of sample 1.
      double centre = std::clamp((scaled + 0.5) * scale - 0.5, 0.0, sourceLength - 1.0);
      tap.first = static_cast<int32_t>(std::floor(centre));
      double fraction = centre - tap.first;
      tap.weights.push_back(static_cast<uint32_t>(std::lround((1.0 - fraction) * 65536.0)));
      if (tap.first + 1 < sourceLength) {
        tap.weights.push_back(static_cast<uint32_t>(std::lround(fraction * 65536.0)));
      }
    }
    // Rounding may leave the sum a little off 65536: give the rest to the first tap.
    uint32_t sum = 0;
    for (uint32_t w : tap.weights) sum += w;
    // The 5-to-2 case rounds to 26214 + 26214 + 13107 = 65535, so the first weight becomes 26215.
    // An exact sum keeps a flat colour unchanged. If the sum is too large, the unsigned arithmetic
    // wraps and still gives the right result.
    tap.weights[0] = tap.weights[0] + 65536 - sum;
  }
  return taps;
}

struct Placement {
  int32_t scaledWidth = 0;
  int32_t scaledHeight = 0;
};

Placement PlaceImage(const RgbImage& image, ImageFit fit, int32_t width, int32_t height) {
  if (fit == ImageFit::Crop) return Placement{image.width, image.height};
  if (fit == ImageFit::Stretch) return Placement{width, height};
  double across = static_cast<double>(width) / image.width;
  double down = static_cast<double>(height) / image.height;
  double scale = fit == ImageFit::Fit ? std::min(across, down) : std::max(across, down);
  // A very flat picture could round to zero, which AxisTaps would divide by: 8192 x 1 fitted to a
  // width of 240 has a height of about 0.03 and is kept at 1.
  return Placement{std::max<int32_t>(1, static_cast<int32_t>(std::lround(image.width * scale))),
                   std::max<int32_t>(1, static_cast<int32_t>(std::lround(image.height * scale)))};
}

}  // namespace

bool ParseImageFit(const std::string& text, ImageFit* fit) {
  if (text.empty() || text == "fit") {
    *fit = ImageFit::Fit;
  } else if (text == "cover") {
    *fit = ImageFit::Cover;
  } else if (text == "crop") {
    *fit = ImageFit::Crop;
  } else if (text == "stretch") {
    *fit = ImageFit::Stretch;
  } else {
    // An unknown word leaves *fit as it was.
    return false;
  }
  return true;
}

void FitImage(const RgbImage& image, ImageFit fit, int32_t width, int32_t height,
              uint16_t* pixels) {
  Placement place = PlaceImage(image, fit, width, height);
  std::vector<Taps> columns =
      AxisTaps(image.width, place.scaledWidth, (width - place.scaledWidth) / 2, width);
  std::vector<Taps> rows =
      AxisTaps(image.height, place.scaledHeight, (height - place.scaledHeight) / 2, height);
  // Horizontal pass for the source rows one output row needs, then vertical.
  std::vector<uint64_t> sum(static_cast<size_t>(width) * 3);
  for (int32_t y = 0; y < height; ++y) {
    uint16_t* out = pixels + static_cast<size_t>(y) * width;
    const Taps& rowTaps = rows[static_cast<size_t>(y)];
    std::fill(sum.begin(), sum.end(), 0);
    for (size_t r = 0; r < rowTaps.weights.size(); ++r) {
      const uint8_t* source =
          image.rgb.data() + static_cast<size_t>(rowTaps.first + r) * image.width * 3;
      for (int32_t x = 0; x < width; ++x) {
        const Taps& columnTaps = columns[static_cast<size_t>(x)];
        for (int c = 0; c < 3; ++c) {
          uint64_t value = 0;
          for (size_t k = 0; k < columnTaps.weights.size(); ++k) {
            value += static_cast<uint64_t>(columnTaps.weights[k]) *
                     source[(static_cast<size_t>(columnTaps.first) + k) * 3 + c];
          }
          sum[static_cast<size_t>(x) * 3 + c] += value * rowTaps.weights[r];
        }
      }
    }
    for (int32_t x = 0; x < width; ++x) {
      uint32_t rgb = 0;
      for (int c = 0; c < 3; ++c) {
        // Both weights are in 1/65536, so the sum is scaled by 2^32 and needs 64 bits. Adding half
        // of that rounds to nearest, and this is the only rounding of the pixel sums before the
        // RGB565 conversion.
        uint64_t value = (sum[static_cast<size_t>(x) * 3 + c] + (1ull << 31)) >> 32;
        rgb = (rgb << 8) | static_cast<uint32_t>(std::min<uint64_t>(value, 255));
      }
      out[x] = Rgb565(rgb);
    }
  }
}
