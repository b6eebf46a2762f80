/*
 * Builds images of symbols for the codec tests, encodes them and checks what a decoder made of
 * them. BlankImage lays out the rows and marks their padding, MakeImage fills them through
 * setSymbol from a seeded pattern, and DecodedMatches holds the decoded rows against the image
 * they came from. The functions share one layout: rows lie stride bytes apart, a High symbol takes
 * a byte, and a Low symbol takes a nibble, the even x in the high one.
 */
#include "tests/unit/codec/test_images.h"

#include <random>

#include "agent/lzw_encoder.h"

const char* PatternName(Pattern pattern) {
  switch (pattern) {
    case Pattern::Zeros:
      return "zeros";
    case Pattern::Runs:
      return "runs";
    case Pattern::Random:
      return "random";
    case Pattern::Gradient:
      return "gradient";
    case Pattern::Ui:
      return "ui";
  }
  return "?";
}

// In a Low row, x = 5 is the low nibble of row[2] and x = 4 its high nibble. Nothing checks x and
// y, so the caller keeps them inside the image.
int32_t TestImage::symbolAt(int32_t x, int32_t y) const {
  const uint8_t* row = rows.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
  if (flavour == CodeFlavour::High) return row[x];
  return (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
}

// A Low write keeps the neighbour's nibble, so symbols can be set in any order: symbol 0xA at x =
// 4 turns the byte 0x0F into 0xAF. Bits that do not fit the symbol are cut off.
void TestImage::setSymbol(int32_t x, int32_t y, int32_t symbol) {
  uint8_t* row = rows.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
  if (flavour == CodeFlavour::High) {
    row[x] = static_cast<uint8_t>(symbol);
  } else if (x & 1) {
    row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0xF0) | (symbol & 0x0F));
  } else {
    row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0x0F) | ((symbol & 0x0F) << 4));
  }
}

CodecImage TestImage::descriptor() {
  CodecImage image;
  image.width = width;
  image.height = height;
  image.bitsPerPixel = bitsPerPixel();
  // The descriptor borrows the rows, so it holds only as long as the image lives and its rows are
  // not reallocated.
  image.buffer = rows.data();
  return image;
}

TestImage BlankImage(CodeFlavour flavour, int32_t width, int32_t height) {
  TestImage image;
  image.flavour = flavour;
  image.width = width;
  image.height = height;
  image.stride = RowStride(width, image.bitsPerPixel());
  image.rowBytes = RowBytes(width, image.bitsPerPixel());
  // Everything starts as padding; the loop then clears the first rowBytes of each row, which
  // leaves the marker in the bytes up to stride.
  image.rows.assign(static_cast<size_t>(image.stride) * static_cast<size_t>(height), PADDING_BYTE);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = image.rows.data() + static_cast<size_t>(y) * static_cast<size_t>(image.stride);
    std::fill(row, row + image.rowBytes, 0);
    // The encoder must never take the nibble beyond an odd Low row's last pixel.
    if (flavour == CodeFlavour::Low && (width & 1)) row[image.rowBytes - 1] = 0x0F;
  }
  return image;
}

TestImage MakeImage(CodeFlavour flavour, int32_t width, int32_t height, Pattern pattern, uint32_t seed) {
  TestImage image = BlankImage(flavour, width, height);
  const int32_t symbols = flavour == CodeFlavour::High ? 256 : 16;
  // A seeded mt19937 with a plain remainder gives the same image for the same seed with any
  // standard library, which the standard distributions do not promise.
  std::mt19937 random(seed);
  auto below = [&random](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  // The run state lives outside both loops, so a run carries on from the end of one row into the
  // next.
  int32_t runLeft = 0;
  int32_t runSymbol = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      int32_t symbol = 0;
      switch (pattern) {
        case Pattern::Zeros:
          break;
        case Pattern::Runs:
          if (runLeft == 0) {
            // About half the runs are 1 to 8 symbols long, the others 1 to 300, and at least three
            // in four are of symbol 0.
            runLeft = 1 + below(below(2) ? 8 : 300);
            runSymbol = below(4) == 0 ? below(symbols) : 0;
          }
          --runLeft;
          symbol = runSymbol;
          break;
        case Pattern::Random:
          symbol = below(symbols);
          break;
        case Pattern::Gradient:
          // The noise of 0 or 1 breaks up exact repeats. At x = 10, y = 4 the slope is 34: High
          // gets 34 or 35, Low gets 34 / 8 = 4 or 5.
          symbol = ((3 * x + y) / (symbols == 16 ? 8 : 1) + below(2)) % symbols;
          break;
        case Pattern::Ui:
          // Text lines of sparse glyph dots in a few colours, rules between them.
          if (y % 40 == 0)
            symbol = symbols - 1;
          else if ((y / 12) % 3 == 1 && below(10) < 3)
            symbol = (1 + below(3)) * (symbols / 4) - 1;
          break;
      }
      image.setSymbol(x, y, symbol);
    }
  }
  return image;
}

::testing::AssertionResult DecodedMatches(const TestImage& original, const std::vector<uint8_t>& decoded) {
  // The sizes must agree first, because the reads below index the decoded rows without a bounds
  // check.
  if (decoded.size() != original.rows.size()) return ::testing::AssertionFailure() << "sizes differ";
  TestImage view = original;
  view.rows = decoded;
  for (int32_t y = 0; y < original.height; ++y) {
    for (int32_t x = 0; x < original.width; ++x) {
      if (view.symbolAt(x, y) != original.symbolAt(x, y)) {
        return ::testing::AssertionFailure() << "symbol (" << x << ", " << y << ") is " << view.symbolAt(x, y)
                                             << ", expected " << original.symbolAt(x, y);
      }
    }
    const size_t rowStart = static_cast<size_t>(y) * static_cast<size_t>(original.stride);
    for (int32_t i = original.rowBytes; i < original.stride; ++i) {
      if (decoded[rowStart + static_cast<size_t>(i)] != PADDING_BYTE) {
        return ::testing::AssertionFailure() << "padding byte " << i << " of row " << y << " written";
      }
    }
    // The original has 0x0F in this nibble and blankRows leaves 5 there, so a decoder that copies
    // the one or keeps the other fails here.
    if (original.flavour == CodeFlavour::Low && (original.width & 1) &&
        (decoded[rowStart + static_cast<size_t>(original.rowBytes) - 1] & 0x0F) != 0) {
      return ::testing::AssertionFailure() << "low nibble after the last pixel of row " << y << " not zero";
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<uint8_t> EncodeOrFail(TestImage& image) {
  std::vector<uint8_t> output(LzwEncodeBound(image.width, image.height, image.flavour));
  CodecImage descriptor = image.descriptor();
  const int32_t result = LzwEncode(descriptor, image.flavour, output.data(), static_cast<uint32_t>(output.size()));
  EXPECT_EQ(result, LZW_OK);
  // EXPECT_EQ does not end the function, so a failed encode returns an empty stream instead of
  // reading a size that was not set.
  if (result != LZW_OK) return {};
  // A successful encode is expected to point the descriptor at the output; the image's own rows
  // stay where they are.
  EXPECT_EQ(descriptor.buffer, output.data());
  output.resize(static_cast<size_t>(descriptor.streamSize));
  return output;
}
