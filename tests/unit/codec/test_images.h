#pragma once
// Images for the codec tests, laid out as the encoder takes them and the
// decoder writes them: rows RowStride apart, padding filled with PADDING_BYTE
// (and, for Low images of odd width, the unused low nibble of each row's last
// byte set) so that a test sees whether a codec reads or writes outside the
// symbols of a row.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/code_stream.h"
#include "codec/codec_image.h"

constexpr uint8_t PADDING_BYTE = 0xA5;

enum class Pattern { Zeros, Runs, Random, Gradient, Ui };

const char* PatternName(Pattern pattern);

struct TestImage {
  CodeFlavour flavour = CodeFlavour::High;
  int32_t width = 0;  // symbols a row
  int32_t height = 0;
  int32_t stride = 0;
  int32_t rowBytes = 0;
  std::vector<uint8_t> rows;

  int32_t bitsPerPixel() const { return BitsPerPixelOf(flavour); }
  int32_t symbolAt(int32_t x, int32_t y) const;
  void setSymbol(int32_t x, int32_t y, int32_t symbol);
  // A descriptor of the rows, ready for LzwEncode.
  CodecImage descriptor();
  // Rows of the same shape, every byte PADDING_BYTE: a decoder's target.
  std::vector<uint8_t> blankRows() const { return std::vector<uint8_t>(rows.size(), PADDING_BYTE); }
};

// An image of the given shape, padding set, symbols all 0.
TestImage BlankImage(CodeFlavour flavour, int32_t width, int32_t height);
TestImage MakeImage(CodeFlavour flavour, int32_t width, int32_t height, Pattern pattern, uint32_t seed);

// The decoded rows hold exactly the image's symbols; padding is untouched; a
// Low row of odd width ends in a zero low nibble.
::testing::AssertionResult DecodedMatches(const TestImage& original, const std::vector<uint8_t>& decoded);

// Encodes with a generous buffer; fails the test if the encoder does not return LZW_OK.
std::vector<uint8_t> EncodeOrFail(TestImage& image);
