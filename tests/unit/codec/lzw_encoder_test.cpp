// The encoder's width and table rules, its agreement with a plain
// transcription of the algorithm, its capacity bound and its refusals.
#include "agent/lzw_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/unit/codec/code_sequence.h"
#include "tests/unit/codec/reference_codec.h"
#include "tests/unit/codec/test_images.h"
#include "viewer/core/lzw_decoder.h"

namespace {

int32_t ClearCodeOf(CodeFlavour flavour) { return flavour == CodeFlavour::High ? HIGH_CLEAR_CODE : LOW_CLEAR_CODE; }
int32_t FirstFreeOf(CodeFlavour flavour) {
  return flavour == CodeFlavour::High ? HIGH_FIRST_FREE_CODE : LOW_FIRST_FREE_CODE;
}
int32_t LimitOf(CodeFlavour flavour) { return flavour == CodeFlavour::High ? HIGH_TABLE_LIMIT : LOW_TABLE_LIMIT; }

SplitStream SplitImageStream(TestImage& image, std::vector<uint8_t>* streamOut = nullptr) {
  std::vector<uint8_t> stream = EncodeOrFail(image);
  SplitStream split = SplitCodes(stream, image.flavour, int64_t{image.width} * image.height);
  EXPECT_TRUE(split.ended);
  // The bits after END_CODE are zero and the byte holding the next free bit ends the stream.
  EXPECT_EQ(static_cast<int64_t>(stream.size()), split.endBit / 8 + 1);
  if (!stream.empty()) {
    const int32_t spare = 8 - static_cast<int32_t>(split.endBit % 8);
    const uint8_t lastByte = stream.back();
    const uint8_t spareBits = image.flavour == CodeFlavour::High ? static_cast<uint8_t>(lastByte << (8 - spare))
                                                                 : static_cast<uint8_t>(lastByte >> (8 - spare));
    EXPECT_EQ(spareBits, 0) << "bits after END_CODE";
  }
  if (streamOut != nullptr) *streamOut = stream;
  return split;
}

// Data code number n (1 = the first after the clear) makes code FIRST_FREE_CODE + n - 1.
struct WidthCase {
  CodeFlavour flavour;
  int32_t lastNarrowCode;  // number of the last code still written narrow
  int32_t narrow;
};

class EncoderWidths : public ::testing::TestWithParam<WidthCase> {};

// High: the code written right after code 510 is made is 9 bits, the next 10.
// Low: right after 31 is made still 5 bits; the first 6-bit code follows 32.
TEST_P(EncoderWidths, GrowAtTheFlavoursThreshold) {
  const WidthCase& c = GetParam();
  TestImage image = MakeImage(c.flavour, 97, 31, Pattern::Random, 7);
  const std::vector<CodeWord> codes = SplitImageStream(image).codes;
  ASSERT_GT(codes.size(), static_cast<size_t>(c.lastNarrowCode + 1));
  EXPECT_EQ(codes[c.lastNarrowCode].width, c.narrow);
  EXPECT_EQ(codes[c.lastNarrowCode + 1].width, c.narrow + 1);
}

INSTANTIATE_TEST_SUITE_P(Flavours, EncoderWidths,
                         ::testing::Values(WidthCase{CodeFlavour::High, 510 - 258 + 2, 9},
                                           WidthCase{CodeFlavour::Low, 32 - 18 + 1, 5}));

class EncoderTableFull : public ::testing::TestWithParam<CodeFlavour> {};

// A full table: the last code, then CLEAR_CODE in 12 bits when the next free
// code reaches the limit, then W0-bit codes again (strings restart at
// FIRST_FREE_CODE, which the round trip through the decoder shows).
TEST_P(EncoderTableFull, ClearsInTwelveBitsAtTheLimit) {
  const CodeFlavour flavour = GetParam();
  TestImage image = MakeImage(flavour, 201, 120, Pattern::Random, 11);
  const std::vector<CodeWord> codes = SplitImageStream(image).codes;
  const int32_t clearCode = ClearCodeOf(flavour);
  const int32_t initialWidth = flavour == CodeFlavour::High ? HIGH_INITIAL_WIDTH : LOW_INITIAL_WIDTH;
  int32_t clears = 0;
  for (size_t i = 1; i + 1 < codes.size(); ++i) {
    if (codes[i].code != clearCode) continue;
    ++clears;
    EXPECT_EQ(codes[i].width, MAX_CODE_BITS);
    // Codes made since the last clear: one a data code but the final one before CLEAR_CODE.
    EXPECT_EQ(CodesSinceClear(codes, i, clearCode) - 1, LimitOf(flavour) - FirstFreeOf(flavour));
    EXPECT_EQ(codes[i + 1].width, initialWidth);
  }
  EXPECT_GE(clears, 2);
}

INSTANTIATE_TEST_SUITE_P(Flavours, EncoderTableFull, ::testing::Values(CodeFlavour::High, CodeFlavour::Low));

// The last string made reaches a width threshold: the final code and
// END_CODE keep the old width, and the decoder still ends after the last row.
TEST_P(EncoderTableFull, FinalCodeAtAThresholdKeepsTheOldWidth) {
  const CodeFlavour flavour = GetParam();
  const bool high = flavour == CodeFlavour::High;
  const int32_t thresholdCode = high ? 510 : 31;  // made last; the next code would be wider
  const TestImage source = MakeImage(flavour, 4000, 1, Pattern::Random, 5);
  bool found = false;
  for (int32_t width = 1; width < 4000 && !found; ++width) {
    TestImage image = BlankImage(flavour, width, 1);
    for (int32_t x = 0; x < width; ++x) image.setSymbol(x, 0, source.symbolAt(x, 0));
    std::vector<uint8_t> stream;
    const std::vector<CodeWord> codes = SplitImageStream(image, &stream).codes;
    // CLEAR, data codes, END: the one but final data code made the last string.
    const int32_t made = static_cast<int32_t>(codes.size()) - 3;
    if (FirstFreeOf(flavour) + made - 1 != thresholdCode) continue;
    found = true;
    const int32_t narrow = high ? 9 : 5;
    EXPECT_EQ(codes[codes.size() - 2].width, narrow);
    EXPECT_EQ(codes.back(), (CodeWord{ClearCodeOf(flavour) + 1, narrow}));
    CodecImage descriptor{static_cast<int32_t>(stream.size()), width, 1, image.bitsPerPixel(), stream.data()};
    std::vector<uint8_t> rows = image.blankRows();
    rows.resize(rows.size() + 8, PADDING_BYTE);
    EXPECT_EQ(LzwDecode(rows.data(), descriptor, flavour), LZW_OK);
    EXPECT_EQ(std::vector<uint8_t>(rows.end() - 8, rows.end()), std::vector<uint8_t>(8, PADDING_BYTE));
    rows.resize(rows.size() - 8);
    EXPECT_TRUE(DecodedMatches(image, rows));
  }
  EXPECT_TRUE(found);
}

struct ShapeCase {
  CodeFlavour flavour;
  int32_t width;
  int32_t height;
};

std::vector<ShapeCase> ReferenceShapes() {
  std::vector<ShapeCase> shapes;
  for (CodeFlavour flavour : {CodeFlavour::High, CodeFlavour::Low}) {
    for (const auto& size : {std::pair<int32_t, int32_t>{1, 1}, {3, 5}, {37, 11}, {255, 33}, {480, 320}}) {
      shapes.push_back({flavour, size.first, size.second});
    }
  }
  return shapes;
}

// Every pattern and shape gives the bytes of the plain transcription, which
// pins the hash and probe rules (an entry of key 0 ends a probe run) and the
// bit packing of every code.
TEST(Encoder, MatchesThePlainTranscription) {
  for (const ShapeCase& shape : ReferenceShapes()) {
    for (Pattern pattern : {Pattern::Zeros, Pattern::Runs, Pattern::Random, Pattern::Gradient, Pattern::Ui}) {
      TestImage image = MakeImage(shape.flavour, shape.width, shape.height, pattern, 3);
      const std::vector<uint8_t> expected = ReferenceEncode(image.descriptor(), shape.flavour);
      EXPECT_EQ(EncodeOrFail(image), expected) << PatternName(pattern) << " " << shape.width << " x " << shape.height
                                               << (shape.flavour == CodeFlavour::High ? " high" : " low");
    }
  }
}

// Many zero symbols after "0 0" was made fill probe runs with key-0 entries.
TEST(Encoder, MatchesThePlainTranscriptionOnZeroHeavyNoise) {
  for (CodeFlavour flavour : {CodeFlavour::High, CodeFlavour::Low}) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      TestImage image = MakeImage(flavour, 333, 47, Pattern::Random, seed);
      for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
          if ((x * 7 + y * 13 + static_cast<int32_t>(seed)) % 5 != 0) image.setSymbol(x, y, (x ^ y) % 3 == 0);
        }
      }
      EXPECT_EQ(EncodeOrFail(image), ReferenceEncode(image.descriptor(), flavour)) << "seed " << seed;
    }
  }
}

// Too small a buffer: never a byte past the capacity, LZW_OUTPUT_FULL, and
// rowsThatFit is exactly the longest leading band that does fit.
TEST(Encoder, NeverWritesPastItsCapacity) {
  constexpr size_t GUARD = 64;
  for (CodeFlavour flavour : {CodeFlavour::High, CodeFlavour::Low}) {
    TestImage image = MakeImage(flavour, 61, 23, Pattern::Gradient, 9);
    const size_t fullSize = EncodeOrFail(image).size();
    for (uint32_t capacity = 0; capacity <= fullSize; capacity += capacity < 16 ? 1 : 7) {
      std::vector<uint8_t> output(capacity + GUARD, 0xEE);
      CodecImage descriptor = image.descriptor();
      int32_t rowsThatFit = -1;
      const int32_t result = LzwEncode(descriptor, flavour, output.data(), capacity, &rowsThatFit);
      EXPECT_EQ(std::vector<uint8_t>(output.begin() + capacity, output.end()), std::vector<uint8_t>(GUARD, 0xEE))
          << "capacity " << capacity;
      if (capacity >= fullSize) {
        EXPECT_EQ(result, LZW_OK);
        EXPECT_EQ(rowsThatFit, image.height);
        continue;
      }
      ASSERT_EQ(result, LZW_OUTPUT_FULL) << "capacity " << capacity;
      EXPECT_EQ(descriptor.buffer, image.rows.data());
      ASSERT_GE(rowsThatFit, 0);
      ASSERT_LT(rowsThatFit, image.height);
      for (int32_t rows : {rowsThatFit, rowsThatFit + 1}) {
        if (rows == 0) continue;
        CodecImage band = image.descriptor();
        band.height = rows;
        const int32_t expected = rows == rowsThatFit ? LZW_OK : LZW_OUTPUT_FULL;
        EXPECT_EQ(LzwEncode(band, flavour, output.data(), capacity), expected) << "capacity " << capacity;
      }
    }
  }
}

TEST(Encoder, TheBoundHoldsTheWorstStreams) {
  for (CodeFlavour flavour : {CodeFlavour::High, CodeFlavour::Low}) {
    for (const auto& size : {std::pair<int32_t, int32_t>{1, 1}, {2, 1}, {7, 3}, {480, 320}}) {
      TestImage image = MakeImage(flavour, size.first, size.second, Pattern::Random, 1);
      EXPECT_LE(EncodeOrFail(image).size(), LzwEncodeBound(size.first, size.second, flavour));
    }
  }
  EXPECT_EQ(LzwEncodeBound(0, 5, CodeFlavour::High), 0u);
}

TEST(Encoder, RefusesShapesItCannotCode) {
  uint8_t rows[64] = {};
  uint8_t output[64];
  struct BadCase {
    CodeFlavour flavour;
    int32_t width, height, bitsPerPixel;
  };
  const BadCase cases[] = {
      {CodeFlavour::High, 0, 1, 8},         {CodeFlavour::High, 1, 0, 8},     {CodeFlavour::High, -4, 1, 8},
      {CodeFlavour::High, 1, -1, 8},        {CodeFlavour::High, 4, 1, 4},     {CodeFlavour::Low, 4, 1, 8},
      {CodeFlavour::High, 4, 1, 16},        {CodeFlavour::High, 65533, 1, 8}, {CodeFlavour::Low, 131065, 1, 4},
      {CodeFlavour::High, INT32_MAX, 1, 8},
  };
  for (const BadCase& c : cases) {
    CodecImage image{0, c.width, c.height, c.bitsPerPixel, rows};
    EXPECT_EQ(LzwEncode(image, c.flavour, output, sizeof output), LZW_BAD_IMAGE) << c.width << " x " << c.height;
    EXPECT_EQ(image.buffer, rows);
  }
  CodecImage noRows{0, 4, 1, 8, nullptr};
  EXPECT_EQ(LzwEncode(noRows, CodeFlavour::High, output, sizeof output), LZW_BAD_IMAGE);
}

}  // namespace

// Rows handed over a few at a time, from rows of another stride, make the
// same stream as the whole image at once; a failure sticks.
TEST(RowEncoder, RowsInChunksMakeTheWholeImagesStream) {
  for (CodeFlavour flavour : {CodeFlavour::High, CodeFlavour::Low}) {
    TestImage image = MakeImage(flavour, 37, 29, Pattern::Ui, 4);
    const std::vector<uint8_t> whole = EncodeOrFail(image);
    // The same rows at a wider stride, as the screen encoder reads them in place.
    const uint32_t stride = static_cast<uint32_t>(image.stride) + 8;
    std::vector<uint8_t> wide(stride * image.height, 0x5A);
    for (int32_t y = 0; y < image.height; ++y) {
      std::copy_n(&image.rows[image.stride * y], image.rowBytes, &wide[stride * y]);
    }
    std::vector<uint8_t> output(whole.size() + 16);
    LzwRowEncoder encoder;
    ASSERT_EQ(LzwBeginRows(&encoder, flavour, image.width, output.data(), static_cast<uint32_t>(output.size())),
              LZW_OK);
    for (int32_t y = 0, chunk = 1; y < image.height; y += chunk, chunk = chunk % 5 + 1) {
      const int32_t rows = std::min(chunk, image.height - y);
      ASSERT_EQ(LzwAddRows(&encoder, &wide[stride * y], stride, rows), LZW_OK);
    }
    EXPECT_EQ(LzwBytesIfEnded(encoder), whole.size());
    int32_t size = 0;
    ASSERT_EQ(LzwEndRows(&encoder, &size), LZW_OK);
    LzwReleaseRows(&encoder);
    EXPECT_EQ(std::vector<uint8_t>(output.begin(), output.begin() + size), whole);

    LzwRowEncoder tight;
    ASSERT_EQ(LzwBeginRows(&tight, flavour, image.width, output.data(), 8), LZW_OK);
    EXPECT_EQ(LzwAddRows(&tight, wide.data(), stride, image.height), LZW_OUTPUT_FULL);
    EXPECT_EQ(LzwAddRows(&tight, wide.data(), stride, 1), LZW_OUTPUT_FULL);
    EXPECT_EQ(LzwEndRows(&tight, &size), LZW_OUTPUT_FULL);
    LzwReleaseRows(&tight);
  }
}
