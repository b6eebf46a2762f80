// Frame requests as the agent answers them: the reply's framing and
// rectangle, the colour table, and requests the agent cannot serve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "agent/agent_state.h"
#include "agent/color_table.h"
#include "protocol/command_packet.h"
#include "protocol/limits.h"
#include "tests/unit/agent/agent_fixture.h"
#include "tests/unit/agent/test_screens.h"

namespace {

using FrameRequest = AgentFixture;

// All four edges are inclusive: 8, 11, 4, 5 stands for a box four pixels wide and two rows high.
void expectRect(const FrameUpdateHeader& h, int32_t left, int32_t right, int32_t top,
                int32_t bottom) {
  EXPECT_EQ(h.left, left);
  EXPECT_EQ(h.right, right);
  EXPECT_EQ(h.top, top);
  EXPECT_EQ(h.bottom, bottom);
}

// Noise in a few bits of each pixel (Low sees it as indices 0 and 1): every
// row and column pair of the delta image is non-zero, yet it compresses to
// well within one reply.
void loadSparseNoise() {
  Screen screen = NoiseScreen(1);
  // The mask keeps one bit in four, leaving 16 possible pixel values, so repeats are frequent
  // enough for LZW to shorten the stream.
  for (uint16_t& pixel : screen) pixel &= 0x1111;
  FakeLoadScreen(screen.data());
}

// The no-change reply is a bare 16-byte header with every edge at -1 and no payload. The agent
// gives the same answer when it cannot serve a request, so the tests use this check for both
// situations.
bool unchanged(const FrameReply& reply) {
  return reply.length == 16 && reply.payload.empty() && reply.header.left == -1 &&
         reply.header.right == -1 && reply.header.top == -1 && reply.header.bottom == -1;
}

// CMD_INIT gets no reply and leaves a zeroed previous frame, which equals the black panel, so both
// requests find nothing to send. Each reply is written as a 4-byte little-endian length of 16, the
// 16-byte header, and a payload write of 0 bytes.
TEST_F(FrameRequest, AnUnchangedScreenIsTwentyBytesInThreeWrites) {
  setUpLibrary();
  sendCode(CMD_INIT);
  sendCode(CMD_GET_FRAME_HIGH);
  sendCode(CMD_GET_FRAME_LOW);
  sendCode(CMD_QUIT);
  runWorker();
  const std::vector<uint8_t> expected = {16, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<uint8_t> twice = expected;
  twice.insert(twice.end(), expected.begin(), expected.end());
  EXPECT_EQ(MemoryStreamWritten(pair.second), twice);
  EXPECT_EQ(MemoryStreamWriteSizes(pair.second), (std::vector<uint32_t>{4, 16, 0, 4, 16, 0}));
  // Found unchanged before the delta buffer is obtained: the previous frame
  // is the only screen-sized allocation.
  const std::vector<uint32_t> sizes = FakeAllocationSizes(AllocationKind::Virtual);
  EXPECT_EQ(std::count(sizes.begin(), sizes.end(), SCREEN_BYTES), 1);
}

// The delta image XORs each row with the row below and each unit with its right neighbour, so one
// changed pixel also marks the unit to its left and the row above. For (10, 5) in High, columns 9
// and 10 of rows 4 and 5 become non-zero; columns are reported in pairs, so the box is 8 to 11 by
// 4 to 5. In Low the unit is a byte of two pixels: (239, 319) marks bytes 118 and 119, hence left
// 236 where High has 238.
TEST_F(FrameRequest, TheRectangleCoversTheChangeAndItsLeftAndUpperNeighbours) {
  struct Pixel {
    int32_t x, y;
  };
  struct Case {
    const char* what;
    uint8_t request;
    std::vector<Pixel> pixels;  // set to white on a black screen; empty: sparse noise everywhere
    int32_t left, right, top, bottom;
  } cases[] = {
      {"(0, 0) High", CMD_GET_FRAME_HIGH, {{0, 0}}, 0, 1, 0, 0},
      {"(0, 0) Low", CMD_GET_FRAME_LOW, {{0, 0}}, 0, 1, 0, 0},
      {"(239, 319) High", CMD_GET_FRAME_HIGH, {{239, 319}}, 238, 239, 318, 319},
      {"(239, 319) Low", CMD_GET_FRAME_LOW, {{239, 319}}, 236, 239, 318, 319},
      {"(10, 5) High", CMD_GET_FRAME_HIGH, {{10, 5}}, 8, 11, 4, 5},
      {"(10, 5) Low", CMD_GET_FRAME_LOW, {{10, 5}}, 8, 11, 4, 5},
      {"(11, 5) Low", CMD_GET_FRAME_LOW, {{11, 5}}, 8, 11, 4, 5},
      {"(1, 0) High: the pair holding 0 and 1", CMD_GET_FRAME_HIGH, {{1, 0}}, 0, 1, 0, 0},
      {"(2, 7) Low marks the byte to the left", CMD_GET_FRAME_LOW, {{2, 7}}, 0, 3, 6, 7},
      {"one column pair far from another", CMD_GET_FRAME_HIGH, {{0, 100}, {239, 100}}, 0, 239,
       99, 100},
      {"whole screen High", CMD_GET_FRAME_HIGH, {}, 0, 239, 0, 319},
      {"whole screen Low", CMD_GET_FRAME_LOW, {}, 0, 239, 0, 319},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already run SetUp once for the whole test. Running the pair again gives
    // each case its own agent state and stream; otherwise the previous frame and the replies of
    // one case would carry into the next.
    TearDown();
    SetUp();
    setUpLibrary();
    if (c.pixels.empty()) loadSparseNoise();
    for (const Pixel& p : c.pixels) FakeSetPixel(p.x, p.y, 0xFFFF);
    sendCode(CMD_INIT);
    sendCode(c.request);
    // The second request shows that the first one stored the new screen as the previous frame:
    // with the panel untouched in between, the answer must be the no-change reply.
    sendCode(c.request);  // nothing changed since
    sendCode(CMD_QUIT);
    runWorker();
    const std::vector<FrameReply> got = replies();
    ASSERT_EQ(got.size(), 2u);
    expectRect(got[0].header, c.left, c.right, c.top, c.bottom);
    // The length prefix counts the header and the payload but not its own four bytes.
    EXPECT_EQ(got[0].length, 16 + got[0].payload.size());
    EXPECT_GT(got[0].payload.size(), 0u);
    EXPECT_TRUE(unchanged(got[1]));
  }
}

TEST_F(FrameRequest, ThePreviousFrameHoldsTheNewScreenInTheModesLayout) {
  setUpLibrary();
  const Screen screen = UiScreen(3);
  FakeLoadScreen(screen.data());
  sendCode(CMD_INIT);
  sendCode(CMD_GET_FRAME_HIGH);
  closeViewerEnd();  // keeps the previous frame for inspection
  runWorker();
  const std::vector<uint8_t> bytes = ScreenBytes(screen);
  EXPECT_EQ(std::memcmp(LibraryState().previousFrame, bytes.data(), SCREEN_BYTES), 0);

  // The first stream pair was closed to end the session, so the second session needs a new one.
  // The agent's state lives on between the two, including the previous frame.
  MemoryStreamPair next = CreateMemoryStreamPair();
  pair = next;
  // The stored frame still holds High pixels, which cannot be compared with packed Low bytes. The
  // reset makes the Low request start from a zeroed frame.
  sendCode(CMD_RESET_FRAME);
  sendCode(CMD_GET_FRAME_LOW);
  closeViewerEnd();
  runWorker();
  const std::vector<uint8_t> packed = PackLowColor(screen);
  // A Low image takes two pixels a byte, so only the first LOW_IMAGE_BYTES of the screen-sized
  // buffer are compared.
  EXPECT_EQ(std::memcmp(LibraryState().previousFrame, packed.data(), LOW_IMAGE_BYTES), 0);
}

TEST_F(FrameRequest, NarrowBoxesAreCopiedOutAndFullWidthOnesCodedInPlace) {
  setUpLibrary();
  FakeSetPixel(10, 5, 0xFFFF);
  sendCode(CMD_INIT);
  sendCode(CMD_GET_FRAME_HIGH);
  sendCode(CMD_QUIT);
  runWorker();
  // (8 + 4) bytes a row, two rows, for the box 8 ... 11 x 4 ... 5.
  const std::vector<uint32_t> sizes = FakeAllocationSizes(AllocationKind::Virtual);
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), 24u), sizes.end());

  TearDown();
  SetUp();
  setUpLibrary();
  // Both pixels lie in row 0, which has no row above to mark, so the box is a single row of 240
  // pixels. A copy of it, with the 4 spare bytes a row seen above, would be an allocation of 484
  // bytes, which the loop below looks for.
  FakeSetPixel(0, 0, 0xFFFF);
  FakeSetPixel(239, 0, 0xFFFF);
  sendCode(CMD_INIT);
  sendCode(CMD_GET_FRAME_HIGH);
  sendCode(CMD_QUIT);
  runWorker();
  expectRect(replies()[0].header, 0, 239, 0, 0);
  for (uint32_t size : FakeAllocationSizes(AllocationKind::Virtual)) {
    EXPECT_NE(size, (480u + 4) * 1) << "a row copy of a full-width box";
  }
}

// The table is indexed by the whole RGB565 value. The components in the names come from repeating
// the top bits: red 16 of 31 becomes 16 * 8 + 16 / 4 = 132. The last case pins down ties: with
// teal at (0, 128, 128) and cyan at (0, 255, 255), the squared distance from (0, 227, 156) is 99 *
// 99 + 28 * 28 = 10585 to either, and the lower index wins.
TEST_F(FrameRequest, ColorTableHoldsTheNearestPaletteColour) {
  struct Case {
    uint16_t value;
    uint8_t index;
    const char* what;
  } cases[] = {
      {0x0000, 0, "black"},
      {0x8410, 7, "mid grey (132, 130, 132), not navy"},
      {0x4208, 7, "dark grey (66, 65, 66) is nearer grey than black"},
      {0xC618, 8, "light grey (198, 195, 198)"},
      {0xEF7D, 15, "near-white anti-aliased text (239, 239, 239)"},
      {0xFFDF, 15, "white but for one green step"},
      {0xFFFF, 15, "white"},
      {0xF800, 12, "pure red"},
      {0x07E0, 10, "pure green"},
      {0x001F, 9, "pure blue"},
      {0x0010, 1, "navy (0, 0, 132)"},
      {0xFFE0, 14, "yellow"},
      {0x8000, 4, "dark red (132, 0, 0)"},
      {0x0713, 3, "(0, 227, 156) lies as near teal as cyan: the lower index"},
  };
  setUpLibrary();
  ASSERT_NE(LibraryState().colorTable, nullptr);
  for (const Case& c : cases) {
    EXPECT_EQ(LibraryState().colorTable[c.value], c.index) << std::hex << c.value << " " << c.what;
  }
}

TEST_F(FrameRequest, RequestsThatCannotBeServedAnswerUnchangedAndTouchNothing) {
  // With times at 0 this cue fails no call at all. In the table, a skip of 0 on a SCREEN_BYTES
  // request hits the previous frame that CMD_INIT allocates, while a skip of 1 lets that succeed
  // and hits the delta buffer.
  const AllocationFailure none{AllocationKind::Any, 0, 0, 0};
  struct Case {
    const char* what;
    bool sendInit;
    bool frameBuffer;
    AllocationFailure failure;
    uint8_t request;
    bool previousFrameExists;
  } cases[] = {
      {"before CMD_INIT (CMD_RESET_FRAME does nothing)", false, true, none, CMD_GET_FRAME_HIGH,
       false},
      {"no frame buffer", true, false, none, CMD_GET_FRAME_HIGH, true},
      {"CMD_INIT could not allocate", true, true, {AllocationKind::Virtual, SCREEN_BYTES, 0, 1},
       CMD_GET_FRAME_HIGH, false},
      {"no delta buffer", true, true, {AllocationKind::Virtual, SCREEN_BYTES, 1, 1},
       CMD_GET_FRAME_HIGH, true},
      {"no payload buffer", true, true, {AllocationKind::Local, REPLY_BUFFER_SIZE, 0, 1},
       CMD_GET_FRAME_LOW, true},
      {"no colour table, Low", true, true, {AllocationKind::Virtual, COLOR_TABLE_BYTES, 0, 1},
       CMD_GET_FRAME_LOW, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // The cues must be in place before setUpLibrary, because the colour table is already allocated
    // there.
    FakeFailAllocations(c.failure);
    FakeFailBeginDraw(!c.frameBuffer);
    setUpLibrary();
    // The panel differs from the zeroed previous frame, so a no-change reply here can only mean
    // that the request was not served.
    FakeFillScreen(0x1234);
    if (c.sendInit) sendCode(CMD_INIT);
    sendCode(CMD_RESET_FRAME);
    sendCode(c.request);
    closeViewerEnd();
    runWorker();
    const std::vector<FrameReply> got = replies();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(unchanged(got[0]));
    EXPECT_EQ(MemoryStreamWriteSizes(pair.second), (std::vector<uint32_t>{4, 16, 0}));
    const uint8_t* previous = LibraryState().previousFrame;
    ASSERT_EQ(previous != nullptr, c.previousFrameExists);
    if (previous != nullptr) {
      std::vector<uint8_t> zero(SCREEN_BYTES, 0);
      // The previous frame must stay zero: had the agent stored the new screen without sending it,
      // the viewer would never get that change.
      EXPECT_EQ(std::memcmp(previous, zero.data(), SCREEN_BYTES), 0);
    }
    EXPECT_EQ(FakeLiveAllocations(AllocationKind::Local), 0);
    EXPECT_EQ(FakeBadReleases(), 0);
  }
}

TEST_F(FrameRequest, AChangeThatCouldNotBeSentComesWithTheNextRequest) {
  setUpLibrary();
  FakeSetPixel(10, 5, 0xFFFF);
  sendCode(CMD_INIT);
  // The cue fails one payload buffer only. The commands are queued until runWorker, so the first
  // request meets the failure and the second, identical one succeeds.
  FakeFailAllocations({AllocationKind::Local, REPLY_BUFFER_SIZE, 0, 1});
  sendCode(CMD_GET_FRAME_HIGH);
  sendCode(CMD_GET_FRAME_HIGH);
  sendCode(CMD_QUIT);
  runWorker();
  const std::vector<FrameReply> got = replies();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(unchanged(got[0]));
  // The full box of the change comes back, which shows that the failed request did not advance the
  // previous frame.
  expectRect(got[1].header, 8, 11, 4, 5);
}

TEST_F(FrameRequest, InitAgainReusesTheFrameZeroed) {
  setUpLibrary();
  loadSparseNoise();
  sendCode(CMD_INIT);
  sendCode(CMD_GET_FRAME_HIGH);
  sendCode(CMD_INIT);
  sendCode(CMD_GET_FRAME_HIGH);
  sendCode(CMD_QUIT);
  runWorker();
  const std::vector<FrameReply> got = replies();
  ASSERT_EQ(got.size(), 2u);
  expectRect(got[1].header, 0, 239, 0, 319);
  // The panel did not change between the requests, so equal payloads mean that the second CMD_INIT
  // zeroed the frame again. Without that, the second reply would be the no-change one.
  EXPECT_EQ(got[0].payload, got[1].payload);
  int32_t frames = 0;
  for (uint32_t size : FakeAllocationSizes(AllocationKind::Virtual)) {
    frames += size == SCREEN_BYTES ? 1 : 0;
  }
  EXPECT_EQ(frames, 1 + 2);  // one previous frame, one delta buffer per request
}

}  // namespace

// Full-strength noise does not fit one High reply, so the first is cut and
// the agent would go on below its end. After a reset the whole screen is
// owed again, and the next reply must start at the top, in either mode.
TEST_F(FrameRequest, AfterACutReplyAResetStartsTheNextReplyAtTheTop) {
  struct Case {
    const char* name;
    uint8_t reset;  // CMD_RESET_FRAME or CMD_INIT
    uint8_t request;
  };
  const Case cases[] = {
      {"reset, High", CMD_RESET_FRAME, CMD_GET_FRAME_HIGH},
      {"reset, Low", CMD_RESET_FRAME, CMD_GET_FRAME_LOW},
      {"init, High", CMD_INIT, CMD_GET_FRAME_HIGH},
      {"init, Low", CMD_INIT, CMD_GET_FRAME_LOW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // State, platform and streams are renewed by hand for each case, so that no resume row, log or
    // reply is left from the one before.
    ResetAgentState();
    FakePlatformReset();
    pair = CreateMemoryStreamPair();
    setUpLibrary();
    const Screen noise = NoiseScreen(7);
    FakeLoadScreen(noise.data());
    sendCode(CMD_INIT);
    sendCode(CMD_GET_FRAME_HIGH);
    sendCode(c.reset);
    sendCode(c.request);
    sendCode(CMD_QUIT);
    runWorker();
    const std::vector<FrameReply> got = replies();
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got[0].header.top, 0);
    // If the first reply held the whole screen there would be no resume row to forget, and the
    // check on the second reply would prove nothing.
    ASSERT_LT(got[0].header.bottom, SCREEN_HEIGHT - 1) << "the first reply must be cut";
    EXPECT_EQ(got[1].header.top, 0);
  }
}

// A session that ends while a cut reply's rest is pending leaves nothing for
// the next session to resume.
TEST_F(FrameRequest, ASessionsEndForgetsWhereACutReplyWouldGoOn) {
  setUpLibrary();
  const Screen noise = NoiseScreen(7);
  FakeLoadScreen(noise.data());
  sendCode(CMD_INIT);
  sendCode(CMD_GET_FRAME_HIGH);
  closeViewerEnd();
  runWorker();
  ASSERT_LT(replies().at(0).header.bottom, SCREEN_HEIGHT - 1);
  // The value -1 means that no cut reply is waiting to go on. The session ended by the viewer
  // closing, with the rows below the cut still unsent.
  EXPECT_EQ(LibraryState().splitResumeRow, -1);
}
