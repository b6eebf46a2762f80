// The mirrored screen: the viewer's reconstruction of replies, alone and
// against the agent itself over an in-memory stream.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "agent/agent_entry.h"
#include "agent/agent_state.h"
#include "agent/lzw_encoder.h"
#include "codec/code_stream.h"
#include "protocol/byte_order.h"
#include "protocol/command_packet.h"
#include "protocol/limits.h"
#include "tests/unit/agent/agent_fixture.h"
#include "tests/unit/agent/test_screens.h"
#include "viewer/core/frame_mirror.h"
#include "viewer/core/frame_requests.h"

namespace {

// CreateFrameMirror supplies the mirror's working buffers, but the two display images belong to
// the fixture and are lent as raw pointers. Resizing either vector during a test would leave the
// mirror writing through a stale pointer.
struct Mirror : ::testing::Test {
  FrameMirror mirror;
  std::vector<uint16_t> highPixels = std::vector<uint16_t>(SCREEN_WIDTH * SCREEN_HEIGHT);
  std::vector<uint8_t> lowPixels = std::vector<uint8_t>(LOW_IMAGE_BYTES);

  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs on a mirror without
    // buffers; TearDown still runs.
    ASSERT_EQ(CreateFrameMirror(&mirror), 1);
    mirror.highColorPixels = highPixels.data();
    mirror.lowColorPixels = lowPixels.data();
  }
  void TearDown() override { ReleaseFrameMirror(&mirror); }
};

// A reply body as a correct agent would build it for a full-width box of
// `rows` rows of transformed delta bytes starting at row `top`.
std::vector<uint8_t> fullWidthReply(const std::vector<uint8_t>& rows, int32_t top, ColorMode mode) {
  const bool high = mode == ColorMode::High;
  const int32_t rowBytes = high ? 480 : 120;
  std::vector<uint8_t> input = rows;
  CodecImage image;
  // In High each 16-bit pixel is coded as two 8-bit samples, hence 480 across; in Low two 4-bit
  // pixels share a byte, so 240 samples take 120 bytes. The height follows from the size of the
  // rows: 960 bytes in High are two rows.
  image.width = high ? 480 : 240;
  image.height = static_cast<int32_t>(rows.size()) / rowBytes;
  image.bitsPerPixel = high ? 8 : 4;
  image.buffer = input.data();
  // Sized for the largest reply first, then cut to the header plus the stream size the encoder
  // reports, so the body's length is what the viewer would receive.
  std::vector<uint8_t> body(FRAME_UPDATE_HEADER_SIZE + REPLY_BUFFER_SIZE);
  EXPECT_EQ(LzwEncode(image, high ? CodeFlavour::High : CodeFlavour::Low,
                      body.data() + FRAME_UPDATE_HEADER_SIZE, REPLY_BUFFER_SIZE),
            LZW_OK);
  // Both ends of the rectangle are inclusive: two rows starting at 318 give a bottom of 319.
  SerializeFrameUpdateHeader({0, SCREEN_WIDTH - 1, top, top + image.height - 1}, body.data());
  body.resize(FRAME_UPDATE_HEADER_SIZE + image.streamSize);
  return body;
}

TEST_F(Mirror, ASinglePixelArrivesAsTwoRowsAndFourColumnsAndChangesOnlyThatPixel) {
  // The agent's transformed delta for pixel (10, 5) = 0xF800 against black.
  std::vector<uint8_t> rows(2 * 480, 0);
  // Decoding has to cancel three of these four equal values, at (9, 4), (10, 4) and (9, 5), and
  // leave only (10, 5). Row 0 of the data is screen row 4, the top passed below.
  for (int32_t r = 0; r < 2; ++r) {
    for (int32_t x = 9; x <= 10; ++x) writeU16le(&rows[480 * r + 2 * x], 0xF800);
  }
  const std::vector<uint8_t> body = fullWidthReply(rows, 4, ColorMode::High);
  const FrameReplyResult result =
      ApplyFrameReply(&mirror, ColorMode::High, body.data(), static_cast<uint32_t>(body.size()));
  EXPECT_EQ(result.outcome, FRAME_APPLIED);
  EXPECT_EQ(result.decodeResult, LZW_OK);
  for (int32_t i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i) {
    // Pixel (10, 5) is index 1210, so it sits at byte 2420 of the copy. The copy is read as
    // little-endian bytes, the display image as 16-bit values.
    const uint16_t expected = i == 240 * 5 + 10 ? 0xF800 : 0;
    ASSERT_EQ(readU16le(mirror.screenCopy + 2 * i), expected) << i;
    ASSERT_EQ(highPixels[i], expected) << i;
  }
}

TEST_F(Mirror, LowRepliesLandInTheFirstQuarterAndTheDisplayCopiesIt) {
  // The agent's transformed delta for pixel (239, 319) = 15 against black:
  // bytes 118 and 119 of rows 318 and 319.
  std::vector<uint8_t> rows(2 * 120, 0);
  // Pixel 239 is the low half of byte 119, which gives 0x0F. The neighbour to the left is a whole
  // byte here, not one pixel, so byte 118 carries the same value.
  rows[118] = rows[119] = rows[238] = rows[239] = 0x0F;
  const std::vector<uint8_t> body = fullWidthReply(rows, 318, ColorMode::Low);
  const FrameReplyResult result =
      ApplyFrameReply(&mirror, ColorMode::Low, body.data(), static_cast<uint32_t>(body.size()));
  EXPECT_EQ(result.outcome, FRAME_APPLIED);
  EXPECT_EQ(mirror.screenCopy[LOW_IMAGE_BYTES - 1], 0x0F);
  for (uint32_t i = 0; i + 1 < LOW_IMAGE_BYTES; ++i) ASSERT_EQ(mirror.screenCopy[i], 0) << i;
  EXPECT_EQ(std::memcmp(lowPixels.data(), mirror.screenCopy, LOW_IMAGE_BYTES), 0);
}

TEST_F(Mirror, RepliesWithoutAChangeOrWithABadRectangleWriteNothing) {
  // Two different non-zero fills make a stray write visible in either buffer, even one that only
  // clears it.
  std::memset(mirror.decodeBuffer, 0x5A, SCREEN_BYTES);
  std::memset(mirror.screenCopy, 0x3C, SCREEN_BYTES);
  const std::vector<uint8_t> good = fullWidthReply(std::vector<uint8_t>(480, 1), 0, ColorMode::High);
  // The length is what ApplyFrameReply is told, apart from the body's real size. With 9 the header
  // is incomplete, so the valid rectangle beside it must not count and the outcome is "unchanged".
  struct Case {
    const char* what;
    FrameUpdateHeader rect;
    uint32_t length;
    int32_t outcome;
  } cases[] = {
      {"unchanged screen", {-1, -1, -1, -1}, 16, FRAME_UNCHANGED},
      {"shorter than a header", {0, 1, 0, 0}, 9, FRAME_UNCHANGED},
      {"left odd", {1, 3, 0, 0}, 40, FRAME_BAD_RECTANGLE},
      {"right even", {0, 2, 0, 0}, 40, FRAME_BAD_RECTANGLE},
      {"right past the screen", {0, 241, 0, 0}, 40, FRAME_BAD_RECTANGLE},
      {"left negative", {-2, 1, 0, 0}, 40, FRAME_BAD_RECTANGLE},
      {"bottom past the screen", {0, 1, 300, 320}, 40, FRAME_BAD_RECTANGLE},
      {"inverted rows", {0, 1, 10, 9}, 40, FRAME_BAD_RECTANGLE},
      {"inverted columns", {4, 1, 0, 0}, 40, FRAME_BAD_RECTANGLE},
      {"huge top", {0, 239, 2000000000, 2000000001}, 40, FRAME_BAD_RECTANGLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> body = good;
    // Only ever grows the body, so the stated length never runs past the memory behind it. The
    // payload comes from a good reply, which leaves the rectangle or the length as the reason for
    // refusal.
    body.resize(std::max<size_t>(body.size(), c.length));
    SerializeFrameUpdateHeader(c.rect, body.data());
    for (ColorMode mode : {ColorMode::High, ColorMode::Low}) {
      const FrameReplyResult result = ApplyFrameReply(&mirror, mode, body.data(), c.length);
      EXPECT_EQ(result.outcome, c.outcome);
    }
  }
  for (uint32_t i = 0; i < SCREEN_BYTES; ++i) {
    ASSERT_EQ(mirror.decodeBuffer[i], 0x5A) << i;
    ASSERT_EQ(mirror.screenCopy[i], 0x3C) << i;
  }
}

TEST_F(Mirror, APayloadThatEndsEarlyOrIsNoiseIsAppliedAsFarAsItDecodes) {
  std::vector<uint8_t> rows(320 * 480);
  const Screen screen = UiScreen(5);
  for (size_t i = 0; i < screen.size(); ++i) writeU16le(&rows[2 * i], screen[i]);
  std::vector<uint8_t> body = fullWidthReply(rows, 0, ColorMode::High);
  // The cut falls inside the code stream. The outcome still says applied, and only decodeResult
  // tells that the data ran out.
  const uint32_t half = static_cast<uint32_t>(body.size() / 2);
  FrameReplyResult result = ApplyFrameReply(&mirror, ColorMode::High, body.data(), half);
  EXPECT_EQ(result.outcome, FRAME_APPLIED);
  EXPECT_EQ(result.decodeResult, LZW_ENDED_EARLY);

  const Screen noise = NoiseScreen(9);
  std::vector<uint8_t> junk(FRAME_UPDATE_HEADER_SIZE + 5000);
  std::memcpy(junk.data() + FRAME_UPDATE_HEADER_SIZE, noise.data(), 5000);
  // Both rectangles are valid, so the noise gets as far as the decoder: once for the full screen,
  // once for a box 96 columns wide and 198 rows high.
  for (const FrameUpdateHeader rect : {FrameUpdateHeader{0, 239, 0, 319}, FrameUpdateHeader{6, 101, 3, 200}}) {
    SerializeFrameUpdateHeader(rect, junk.data());
    for (ColorMode mode : {ColorMode::High, ColorMode::Low}) {
      result = ApplyFrameReply(&mirror, mode, junk.data(), static_cast<uint32_t>(junk.size()));
      EXPECT_EQ(result.outcome, FRAME_APPLIED);
      EXPECT_NE(result.decodeResult, LZW_OK);
    }
  }
}

// The mirror never went through CreateFrameMirror. Both fetches have to notice this before they
// send a command, since a request without a reader would leave its reply in the stream; the empty
// write record proves it.
TEST(MirrorWithoutBuffers, FetchingDoesNothing) {
  FrameMirror mirror;
  MemoryStreamPair pair = CreateMemoryStreamPair();
  DeviceLink link;
  link.stream = pair.first;
  FrameReplyResult result;
  EXPECT_FALSE(FetchFrameHigh(&mirror, &link, &result));
  EXPECT_FALSE(FetchFrameLow(&mirror, &link));
  EXPECT_EQ(result.outcome, FRAME_NO_BUFFERS);
  EXPECT_TRUE(MemoryStreamWritten(pair.first).empty());
}

}  // namespace
