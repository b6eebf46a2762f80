// Images through the encoder and back through the decoder, in both flavours:
// shapes from 1 x 1 to a full screen, odd widths (row padding, Low rows that
// end inside a byte), contents that fill the table many times over.
#include <gtest/gtest.h>

#include <vector>

#include "agent/lzw_encoder.h"
#include "tests/unit/codec/test_images.h"
#include "viewer/core/lzw_decoder.h"

namespace {

struct RoundTripCase {
  CodeFlavour flavour;
  int32_t width;
  int32_t height;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, DecoderGivesBackEveryPattern) {
  const RoundTripCase& c = GetParam();
  for (Pattern pattern : {Pattern::Zeros, Pattern::Runs, Pattern::Random, Pattern::Gradient, Pattern::Ui}) {
    TestImage image = MakeImage(c.flavour, c.width, c.height, pattern, static_cast<uint32_t>(c.width * 31 + c.height));
    std::vector<uint8_t> stream = EncodeOrFail(image);
    ASSERT_FALSE(stream.empty());
    CodecImage descriptor{static_cast<int32_t>(stream.size()), c.width, c.height, image.bitsPerPixel(), stream.data()};
    std::vector<uint8_t> rows = image.blankRows();
    EXPECT_EQ(LzwDecode(rows.data(), descriptor, c.flavour), LZW_OK) << PatternName(pattern);
    EXPECT_TRUE(DecodedMatches(image, rows)) << PatternName(pattern);
  }
}

// Widths in symbols: High bytes, Low pixels (480 x 320 Low is a larger image
// than the screen's 240 x 320, to fill the table more often).
INSTANTIATE_TEST_SUITE_P(
    Shapes, RoundTrip,
    ::testing::Values(RoundTripCase{CodeFlavour::High, 1, 1}, RoundTripCase{CodeFlavour::Low, 1, 1},
                      RoundTripCase{CodeFlavour::High, 1, 300}, RoundTripCase{CodeFlavour::Low, 1, 300},
                      RoundTripCase{CodeFlavour::High, 3, 7}, RoundTripCase{CodeFlavour::Low, 3, 7},
                      RoundTripCase{CodeFlavour::High, 80, 16}, RoundTripCase{CodeFlavour::Low, 41, 16},
                      RoundTripCase{CodeFlavour::High, 333, 61}, RoundTripCase{CodeFlavour::Low, 239, 61},
                      RoundTripCase{CodeFlavour::High, 480, 60}, RoundTripCase{CodeFlavour::Low, 240, 60},
                      RoundTripCase{CodeFlavour::High, 480, 320}, RoundTripCase{CodeFlavour::Low, 240, 320},
                      RoundTripCase{CodeFlavour::Low, 479, 320}, RoundTripCase{CodeFlavour::High, 5000, 2}),
    [](const ::testing::TestParamInfo<RoundTripCase>& param) {
      return std::string(param.param.flavour == CodeFlavour::High ? "high_" : "low_") +
             std::to_string(param.param.width) + "x" + std::to_string(param.param.height);
    });

}  // namespace
