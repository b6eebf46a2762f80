// Pictures found on real screens: every crop is found where its pixels are,
// within the tolerance and the region, and nowhere when it is not there.
#include <gtest/gtest.h>

#include "cli/image_search.h"
#include "codec/rgb565.h"
#include "tests/corpus/screen_corpus.h"

namespace {

// Cuts small pictures out of real 240 by 320 screens and checks that the search leads back to the
// same pixels. A corpus screen is widened from RGB565 to three bytes a pixel, crop copies a
// rectangle out of it, and the place FindImage reports is checked again with CountDifferingPixels.
// crop has no bounds check, so callers must keep the rectangle inside the image.
RgbImage widened(const std::vector<uint16_t>& screen) {
  RgbImage image{240, 320, std::vector<uint8_t>(screen.size() * 3)};
  for (size_t i = 0; i < screen.size(); ++i) Rgb565ToRgb888(screen[i], &image.pixels[i * 3]);
  return image;
}

RgbImage crop(const RgbImage& image, int32_t left, int32_t top, int32_t width, int32_t height) {
  RgbImage part;
  part.width = width;
  part.height = height;
  for (int32_t y = top; y < top + height; ++y) {
    const auto row = image.pixels.begin() + (static_cast<size_t>(y) * image.width + left) * 3;
    part.pixels.insert(part.pixels.end(), row, row + static_cast<size_t>(width) * 3);
  }
  return part;
}

const ScreenRegion WHOLE_SCREEN;

TEST(ImageSearch, EveryCropOfARealScreenIsFoundWhereItsPixelsAre) {
  const std::vector<CorpusScreen> corpus = LoadScreenCorpus();
  ASSERT_FALSE(corpus.empty());
  for (const CorpusScreen& screen : corpus) {
    const RgbImage image = widened(screen.pixels);
    // Tops run from 0 to 296 and lefts from 0 to 203, 72 crops a screen; 296 + 24 is 320, so the
    // last row of crops touches the bottom edge.
    for (int32_t top = 0; top + 24 <= 320; top += 37) {
      for (int32_t left = 0; left + 32 <= 240; left += 29) {
        const RgbImage needle = crop(image, left, top, 32, 24);
        int32_t x = -1, y = -1;
        ASSERT_TRUE(FindImage(image, needle, WHOLE_SCREEN, 0, &x, &y)) << screen.name;
        // The first place row by row: here, or an earlier one that looks the same.
        EXPECT_TRUE(y < top || (y == top && x <= left)) << screen.name;
        EXPECT_EQ(CountDifferingPixels(image, needle, ScreenRegion{x, y, 32, 24}, 0), 0)
            << screen.name << " at " << x << "," << y;
      }
    }
  }
}

TEST(ImageSearch, ToleranceIsPerChannelAndACropThatIsNotThereIsNotFound) {
  const std::vector<CorpusScreen> corpus = LoadScreenCorpus();
  ASSERT_FALSE(corpus.empty());
  const RgbImage image = widened(corpus[0].pixels);
  RgbImage needle = crop(image, 100, 200, 20, 20);
  // Only green moves, and the branch keeps it in range: 127 becomes 133 and 128 becomes 122, so no
  // byte wraps and the difference is exactly 6.
  for (size_t i = 0; i < needle.pixels.size(); i += 3) {
    needle.pixels[i + 1] = static_cast<uint8_t>(needle.pixels[i + 1] < 128 ? needle.pixels[i + 1] + 6
                                                                           : needle.pixels[i + 1] - 6);
  }
  int32_t x = -1, y = -1;
  EXPECT_FALSE(FindImage(image, needle, WHOLE_SCREEN, 5, &x, &y));
  ASSERT_TRUE(FindImage(image, needle, WHOLE_SCREEN, 6, &x, &y));
  EXPECT_EQ(CountDifferingPixels(image, needle, ScreenRegion{x, y, 20, 20}, 6), 0);
  // Pixels are counted, not channels: 20 * 20 gives 400.
  EXPECT_EQ(CountDifferingPixels(image, needle, ScreenRegion{100, 200, 20, 20}, 5), 400)
      << "every pixel is off by 6 in green";

  const RgbImage whole = crop(image, 0, 0, 240, 320);
  EXPECT_TRUE(FindImage(image, whole, WHOLE_SCREEN, 0, &x, &y));
  EXPECT_EQ(x, 0);
  // The pixels do lie at 0,0 and 300 rows are plenty, so the 29 columns alone rule out a picture
  // 30 wide.
  EXPECT_FALSE(FindImage(image, crop(image, 0, 0, 30, 30), ScreenRegion{0, 0, 29, 300}, 0, &x, &y))
      << "wider than the region";
}

}  // namespace
