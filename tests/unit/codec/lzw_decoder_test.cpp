// The decoder on hand-built streams: clears, width changes, a Low stream's
// own initial width, and every way a stream can be wrong. Wherever a stream
// ends or breaks, the real decoder leaves exactly the rows the plain
// transcription leaves, and never touches a byte outside the rows.
#include "viewer/core/lzw_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "agent/lzw_encoder.h"
#include "tests/unit/codec/code_sequence.h"
#include "tests/unit/codec/reference_codec.h"
#include "tests/unit/codec/test_images.h"

namespace {

constexpr size_t GUARD = 32;
constexpr uint8_t GUARD_BYTE = 0x5A;

struct Decoded {
  int32_t result;
  std::vector<uint8_t> rows;
};

// Decodes into rows with guard bytes on both sides; fails the test if a guard changes.
Decoded DecodeGuarded(std::vector<uint8_t> stream, CodeFlavour flavour, int32_t width, int32_t height,
                      bool reference = false) {
  const int32_t bitsPerPixel = BitsPerPixelOf(flavour);
  const size_t size = static_cast<size_t>(RowStride(width, bitsPerPixel)) * static_cast<size_t>(height);
  std::vector<uint8_t> buffer(size + 2 * GUARD, GUARD_BYTE);
  std::fill(buffer.begin() + GUARD, buffer.end() - GUARD, PADDING_BYTE);
  // An exact-sized copy, so that reading one byte past the stream is caught under ASan.
  std::vector<uint8_t> exact(stream.begin(), stream.end());
  CodecImage image{static_cast<int32_t>(exact.size()), width, height, bitsPerPixel,
                   exact.empty() ? nullptr : exact.data()};
  const int32_t result = reference ? ReferenceDecode(buffer.data() + GUARD, image, flavour)
                                   : LzwDecode(buffer.data() + GUARD, image, flavour);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + GUARD), std::vector<uint8_t>(GUARD, GUARD_BYTE));
  EXPECT_EQ(std::vector<uint8_t>(buffer.end() - GUARD, buffer.end()), std::vector<uint8_t>(GUARD, GUARD_BYTE));
  return {result, std::vector<uint8_t>(buffer.begin() + GUARD, buffer.end() - GUARD)};
}

// Same result and same rows as the plain transcription.
void ExpectLikeReference(const std::vector<uint8_t>& stream, CodeFlavour flavour, int32_t width, int32_t height,
                         const char* what) {
  const Decoded real = DecodeGuarded(stream, flavour, width, height);
  const Decoded reference = DecodeGuarded(stream, flavour, width, height, true);
  EXPECT_EQ(real.result, reference.result) << what;
  EXPECT_EQ(real.rows, reference.rows) << what;
}

// Single-symbol codes after a clear, in the widths a decoder reads them:
// each one after the first defines an entry.
std::vector<CodeWord> SymbolCodes(CodeFlavour flavour, int32_t count, int32_t initialWidth) {
  const bool high = flavour == CodeFlavour::High;
  const int32_t clearCode = 1 << (initialWidth - 1);
  std::vector<CodeWord> codes = {{clearCode, initialWidth}};
  int32_t width = initialWidth;
  int32_t next = clearCode + 2;
  for (int32_t n = 1; n <= count; ++n) {
    codes.push_back({(n * 7) % clearCode, width});
    if (n > 1) ++next;
    if (next >= (high ? (1 << width) - 1 : 1 << width) && width < MAX_CODE_BITS) ++width;
  }
  return codes;
}

TEST(Decoder, ClearMidStreamRestoresTheFirstTable) {
  // After the second clear, 3 defines nothing and 258 is "3 3", not the old "1 2".
  const std::vector<uint8_t> stream =
      PackCodes({{256, 9}, {1, 9}, {2, 9}, {256, 9}, {3, 9}, {258, 9}, {257, 9}}, CodeFlavour::High);
  const Decoded decoded = DecodeGuarded(stream, CodeFlavour::High, 5, 1);
  EXPECT_EQ(decoded.result, LZW_OK);
  EXPECT_EQ(std::vector<uint8_t>(decoded.rows.begin(), decoded.rows.begin() + 5),
            (std::vector<uint8_t>{1, 2, 3, 3, 3}));
}

// High: read right after entry 509 is defined still 9 bits, after 510 ten.
// Low: after entry 30 still 5 bits, after 31 six.
TEST(Decoder, ReadsTheWiderCodeOneEntryBehindTheEncoder) {
  for (CodeFlavour flavour : {CodeFlavour::High, CodeFlavour::Low}) {
    const bool high = flavour == CodeFlavour::High;
    const std::vector<CodeWord> codes = SymbolCodes(flavour, 300, high ? 9 : 5);
    const int32_t lastNarrow = high ? 254 : 15;
    ASSERT_EQ(codes[lastNarrow].width, high ? 9 : 5);
    ASSERT_EQ(codes[lastNarrow + 1].width, high ? 10 : 6);
    const Decoded decoded = DecodeGuarded(PackCodes(codes, flavour), flavour, 300, 1);
    ASSERT_EQ(decoded.result, LZW_OK);
    TestImage view = BlankImage(flavour, 300, 1);
    view.rows = decoded.rows;
    for (int32_t x = 0; x < 300; ++x) ASSERT_EQ(view.symbolAt(x, 0), codes[x + 1].code) << x;
  }
}

TEST(Decoder, LowTakesItsInitialWidthFromTheSecondByte) {
  // W0 3: CLEAR_CODE 4, END_CODE 5; after entry 7 the codes are 4 bits; 6 is "1 2".
  const std::vector<uint8_t> stream = PackCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {6, 4}, {5, 4}}, CodeFlavour::Low, 3);
  const Decoded decoded = DecodeGuarded(stream, CodeFlavour::Low, 5, 1);
  EXPECT_EQ(decoded.result, LZW_OK);
  EXPECT_EQ(std::vector<uint8_t>(decoded.rows.begin(), decoded.rows.begin() + 3),
            (std::vector<uint8_t>{0x12, 0x31, 0x20}));
}

struct BadStreamCase {
  const char* name;
  CodeFlavour flavour;
  std::vector<uint8_t> stream;
  int32_t width;
  int32_t result;
};

std::vector<uint8_t> Repeated(std::vector<CodeWord> codes, CodeWord word, int32_t times, std::vector<CodeWord> after) {
  codes.insert(codes.end(), static_cast<size_t>(times), word);
  codes.insert(codes.end(), after.begin(), after.end());
  return PackCodes(codes, CodeFlavour::High);
}

std::vector<BadStreamCase> BadStreamCases() {
  const CodeFlavour high = CodeFlavour::High, low = CodeFlavour::Low;
  return {
      {"code_beyond_the_next_free", high, PackCodes({{256, 9}, {1, 9}, {300, 9}}, high), 8, LZW_BAD_STREAM},
      {"next_free_code_right_after_a_clear", high, PackCodes({{256, 9}, {258, 9}}, high), 8, LZW_BAD_STREAM},
      {"first_code_above_the_symbols", low, PackCodes({{16, 5}, {20, 5}}, low), 8, LZW_BAD_STREAM},
      {"end_code_before_the_last_row", high, PackCodes({{256, 9}, {1, 9}, {257, 9}}, high), 8, LZW_ENDED_EARLY},
      {"end_code_first", high, PackCodes({{257, 9}}, high), 8, LZW_ENDED_EARLY},
      {"bytes_run_out", high, PackCodes({{256, 9}, {1, 9}, {2, 9}}, high), 8, LZW_ENDED_EARLY},
      {"empty_high_stream", high, {}, 8, LZW_ENDED_EARLY},
      {"low_stream_of_one_byte", low, {0}, 8, LZW_ENDED_EARLY},
      {"only_clears", high, Repeated({}, {256, 9}, 2000, {}), 8, LZW_ENDED_EARLY},
      {"clear_storm_then_data", high, Repeated({}, {256, 9}, 5000, {{1, 9}, {2, 9}, {257, 9}}), 2, LZW_OK},
      {"low_initial_width_0", low, {0, 0, 0xFF, 0xFF}, 8, LZW_BAD_STREAM},
      {"low_initial_width_1", low, {0, 1, 0xFF, 0xFF}, 8, LZW_BAD_STREAM},
      {"low_initial_width_13", low, {0, 13, 0xFF, 0xFF}, 8, LZW_BAD_STREAM},
      {"low_initial_width_255", low, {0, 255, 0xFF, 0xFF}, 8, LZW_BAD_STREAM},
      {"low_initial_width_12", low, PackCodes({{2048, 12}, {3, 12}, {2049, 12}}, low, 12), 1, LZW_OK},
      // Entry 4095 is the last; a further code with no clear has no entry to define.
      {"high_table_full_without_clear", high, PackCodes(SymbolCodes(high, 3845, 9), high), 5000, LZW_BAD_STREAM},
      {"low_table_full_without_clear", low, PackCodes(SymbolCodes(low, 4085, 5), low), 5000, LZW_BAD_STREAM},
  };
}

TEST(Decoder, EndsCleanlyOnBadStreams) {
  for (const BadStreamCase& c : BadStreamCases()) {
    const Decoded decoded = DecodeGuarded(c.stream, c.flavour, c.width, 1);
    EXPECT_EQ(decoded.result, c.result) << c.name;
    ExpectLikeReference(c.stream, c.flavour, c.width, 1, c.name);
  }
}

TEST(Decoder, FullTableWithoutClearStopsAfterEntry4095) {
  // High defines entry 256 + n with its n-th code, so code 3839 defines 4095.
  const Decoded decoded =
      DecodeGuarded(PackCodes(SymbolCodes(CodeFlavour::High, 3845, 9), CodeFlavour::High), CodeFlavour::High, 5000, 1);
  EXPECT_EQ(decoded.result, LZW_BAD_STREAM);
  EXPECT_NE(decoded.rows[3838], PADDING_BYTE);
  EXPECT_EQ(decoded.rows[3839], PADDING_BYTE);
}

TEST(Decoder, TruncatedAtEveryLength) {
  for (CodeFlavour flavour : {CodeFlavour::High, CodeFlavour::Low}) {
    TestImage image = MakeImage(flavour, 37, 11, Pattern::Runs, 4);
    const std::vector<uint8_t> stream = EncodeOrFail(image);
    for (size_t length = 0; length <= stream.size(); ++length) {
      const std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
      const Decoded decoded = DecodeGuarded(cut, flavour, 37, 11);
      // The last data code ends at most 3 bytes before the stream's end.
      if (length == stream.size()) {
        EXPECT_EQ(decoded.result, LZW_OK);
      } else if (length + 4 <= stream.size()) {
        EXPECT_EQ(decoded.result, LZW_ENDED_EARLY) << length;
      }
      ExpectLikeReference(cut, flavour, 37, 11, "truncated");
    }
  }
}

TEST(Decoder, RandomBytesAndRandomCodes) {
  std::mt19937 random(2024);
  const int32_t shapes[][2] = {{1, 1}, {3, 2}, {16, 4}, {45, 7}, {240, 3}};
  for (int32_t trial = 0; trial < 1500; ++trial) {
    const CodeFlavour flavour = trial & 1 ? CodeFlavour::Low : CodeFlavour::High;
    const int32_t* shape = shapes[random() % 5];
    std::vector<uint8_t> stream;
    if (trial % 3 == 0) {
      stream.resize(random() % 400);
      for (uint8_t& byte : stream) byte = static_cast<uint8_t>(random());
      if (flavour == CodeFlavour::Low && stream.size() > 1) stream[1] = static_cast<uint8_t>(2 + random() % 11);
    } else {
      // Plausible codes, so that decoding gets deep: symbols, recent entries, clears, the odd stray.
      std::vector<CodeWord> codes =
          SymbolCodes(flavour, static_cast<int32_t>(random() % 600), flavour == CodeFlavour::High ? 9 : 5);
      for (CodeWord& word : codes) {
        const uint32_t pick = random() % 20;
        if (pick < 6)
          word.code = static_cast<int32_t>(random() % (1u << word.width));
        else if (pick == 6)
          word.code = flavour == CodeFlavour::High ? 256 : 16;
      }
      stream = PackCodes(codes, flavour);
    }
    ExpectLikeReference(stream, flavour, shape[0], shape[1], "random");
    if (HasFailure()) FAIL() << "trial " << trial;
  }
}

// Strings copied a word at a time must stop exactly at the image's end: a
// stream made for a longer image, decoded into every shorter one, cuts its
// strings there, among them the long ones of a run (each the previous one
// plus its own first symbol) and those defined by the code that uses them.
TEST(Decoder, StringsCutAtTheImageEnd) {
  for (const CodeFlavour flavour : {CodeFlavour::High, CodeFlavour::Low}) {
    for (const Pattern pattern : {Pattern::Zeros, Pattern::Runs, Pattern::Random}) {
      TestImage long_image = MakeImage(flavour, 400, 1, pattern, 7);
      const std::vector<uint8_t> stream = EncodeOrFail(long_image);
      for (int32_t width = 1; width <= 120; ++width) {
        ExpectLikeReference(stream, flavour, width, 1, PatternName(pattern));
        if (HasFailure()) FAIL() << PatternName(pattern) << " width " << width;
      }
    }
  }
}

TEST(Decoder, RefusesShapesItCannotCode) {
  uint8_t stream[8] = {0x80};
  uint8_t rows[64];
  const CodecImage cases[] = {
      {8, 0, 1, 8, stream}, {8, 1, 0, 8, stream},     {8, -1, 1, 8, stream}, {8, 1, -5, 8, stream},
      {8, 4, 1, 4, stream}, {8, 65533, 1, 8, stream}, {-1, 4, 1, 8, stream}, {8, 4, 1, 8, nullptr},
  };
  for (const CodecImage& image : cases) EXPECT_EQ(LzwDecode(rows, image, CodeFlavour::High), LZW_BAD_IMAGE);
  const CodecImage good{8, 4, 1, 8, stream};
  EXPECT_EQ(LzwDecode(nullptr, good, CodeFlavour::High), LZW_BAD_IMAGE);
  EXPECT_EQ(LzwDecode(rows, CodecImage{8, 4, 1, 8, stream}, CodeFlavour::Low), LZW_BAD_IMAGE);
}

}  // namespace
