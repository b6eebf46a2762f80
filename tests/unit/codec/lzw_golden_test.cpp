// Known images and their exact code streams, both ways: the encoder writes
// these bytes and the decoder turns them back into the rows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "agent/lzw_encoder.h"
#include "tests/unit/codec/code_sequence.h"
#include "tests/unit/codec/test_images.h"
#include "viewer/core/lzw_decoder.h"

namespace {

// One image with its stream in two forms: codes lists each code with its width, stream holds the
// packed bytes. Both are compared, so a wrong choice of code can be told from wrong bit packing.
// name becomes the suffix of the test's name, so it must be unique and hold only letters, digits
// and underscores.
struct GoldenCase {
  const char* name;
  CodeFlavour flavour;
  int32_t width;
  int32_t height;
  std::vector<uint8_t> packedRows;  // rows without padding
  std::vector<CodeWord> codes;
  std::vector<uint8_t> stream;
};

TestImage FromPackedRows(const GoldenCase& golden) {
  TestImage image = BlankImage(golden.flavour, golden.width, golden.height);
  for (int32_t y = 0; y < golden.height; ++y) {
    // Copied row by row because the image's rows start stride bytes apart, while packedRows has
    // them rowBytes apart.
    std::memcpy(image.rows.data() + y * image.stride, golden.packedRows.data() + y * image.rowBytes,
                static_cast<size_t>(image.rowBytes));
  }
  return image;
}

// Low packs two symbols in a byte, the first in the high half, so the single symbol 7 is 0x70. Its
// stream opens with 0x00 and the width 5, then fills bytes from the lowest bit: 16 + (7 << 5) +
// (17 << 10) = 0x44F0, stored as F0 44. High fills from the highest bit, so code 256 in 9 bits
// starts with 0x80.
const GoldenCase GOLDEN_CASES[] = {
    {"high_one_row_of_zeros", CodeFlavour::High, 4, 1, {0x00, 0x00, 0x00, 0x00},
     {{256, 9}, {0, 9}, {258, 9}, {0, 9}, {257, 9}},  // 258 is "0 0", used as it is made
     {0x80, 0x00, 0x20, 0x40, 0x08, 0x08}},
    {"low_one_row_of_zeros", CodeFlavour::Low, 4, 1, {0x00, 0x00},
     {{16, 5}, {0, 5}, {18, 5}, {0, 5}, {17, 5}},
     {0x00, 0x05, 0x10, 0x48, 0x10, 0x01}},
    {"high_string_across_the_row_end", CodeFlavour::High, 2, 2, {0x01, 0x02, 0x01, 0x02},
     {{256, 9}, {1, 9}, {2, 9}, {258, 9}, {257, 9}},  // "2 1" made across the row end, "1 2" matched again
     {0x80, 0x00, 0x40, 0x50, 0x28, 0x08}},
    {"low_two_rows_of_one_two", CodeFlavour::Low, 2, 2, {0x12, 0x12},
     {{16, 5}, {1, 5}, {2, 5}, {18, 5}, {17, 5}},
     {0x00, 0x05, 0x30, 0x08, 0x19, 0x01}},
    {"high_single_symbol", CodeFlavour::High, 1, 1, {0x41},
     {{256, 9}, {65, 9}, {257, 9}},
     {0x80, 0x10, 0x60, 0x20}},
    {"low_single_symbol", CodeFlavour::Low, 1, 1, {0x70},
     {{16, 5}, {7, 5}, {17, 5}},
     {0x00, 0x05, 0xF0, 0x44}},
};

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, EncoderWritesTheseBytes) {
  const GoldenCase& golden = GetParam();
  TestImage image = FromPackedRows(golden);
  const std::vector<uint8_t> stream = EncodeOrFail(image);
  EXPECT_EQ(stream, golden.stream);
  const SplitStream split = SplitCodes(stream, golden.flavour, golden.width * golden.height);
  EXPECT_EQ(split.codes, golden.codes);
  EXPECT_TRUE(split.ended);
}

// Decodes the listed bytes, not the encoder's output, so a mistake shared by both codecs can't
// cancel out.
TEST_P(Golden, DecoderRebuildsTheRows) {
  const GoldenCase& golden = GetParam();
  const TestImage original = FromPackedRows(golden);
  std::vector<uint8_t> stream = golden.stream;
  CodecImage image{static_cast<int32_t>(stream.size()), golden.width, golden.height, original.bitsPerPixel(),
                   stream.data()};
  std::vector<uint8_t> rows = original.blankRows();
  EXPECT_EQ(LzwDecode(rows.data(), image, golden.flavour), LZW_OK);
  EXPECT_TRUE(DecodedMatches(original, rows));
}

INSTANTIATE_TEST_SUITE_P(Streams, Golden, ::testing::ValuesIn(GOLDEN_CASES),
                         [](const ::testing::TestParamInfo<GoldenCase>& param) { return param.param.name; });

}  // namespace
