// The agent and the viewer's mirror over one in-memory stream, as in a real
// session: the export runs on its own thread and starts the worker; the test
// thread is the viewer, fetching through DeviceLink. After every reply the
// viewer's copy must equal the agent's previous frame, and once the screen
// holds still it must equal the handheld's screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "agent/agent_entry.h"
#include "agent/agent_state.h"
#include "protocol/command_packet.h"
#include "protocol/limits.h"
#include "tests/corpus/screen_corpus.h"
#include "tests/unit/agent/agent_fixture.h"
#include "tests/unit/agent/test_screens.h"
#include "viewer/core/frame_mirror.h"
#include "viewer/core/frame_requests.h"

namespace {

struct MirrorSession : AgentFixture {
  FrameMirror mirror;
  std::vector<uint16_t> highPixels = std::vector<uint16_t>(SCREEN_WIDTH * SCREEN_HEIGHT);
  std::vector<uint8_t> lowPixels = std::vector<uint8_t>(LOW_IMAGE_BYTES);
  DeviceLink link;
  std::thread agent;
  ColorMode mode = ColorMode::High;
  int32_t fetches = 0;

  void SetUp() override {
    AgentFixture::SetUp();
    FakeSetSleepScale(2);
    ASSERT_EQ(CreateFrameMirror(&mirror), 1);
    mirror.highColorPixels = highPixels.data();
    mirror.lowColorPixels = lowPixels.data();
    link.stream = pair.first;
    agent = std::thread([this] {
      DWORD outputSize = 0;
      BYTE* output = nullptr;
      Tidewell(0, nullptr, &outputSize, &output, pair.second);
    });
    link.sendCode(CMD_INIT);
  }

  void TearDown() override {
    link.close();
    agent.join();
    ReleaseFrameMirror(&mirror);
    AgentFixture::TearDown();
  }

  uint32_t imageBytes() const { return mode == ColorMode::High ? SCREEN_BYTES : LOW_IMAGE_BYTES; }

  // One fetch; the copies must agree afterwards.
  FrameReplyResult fetch() {
    FrameReplyResult result;
    if (mode == ColorMode::High) FetchFrameHigh(&mirror, &link, &result);
    else FetchFrameLow(&mirror, &link, &result);
    ++fetches;
    EXPECT_EQ(result.outcome == FRAME_APPLIED ? result.decodeResult : 0, 0);
    EXPECT_EQ(std::memcmp(mirror.screenCopy, LibraryState().previousFrame, imageBytes()), 0)
        << "the copies went apart at fetch " << fetches;
    return result;
  }

  // Fetches until a reply says nothing changed; returns the fetches it took.
  int32_t fetchUntilStill(int32_t limit) {
    for (int32_t n = 1; n <= limit; ++n) {
      if (fetch().outcome == FRAME_UNCHANGED) return n;
    }
    return limit + 1;
  }

  void expectShows(const Screen& screen) {
    if (mode == ColorMode::High) {
      const std::vector<uint8_t> bytes = ScreenBytes(screen);
      EXPECT_EQ(std::memcmp(mirror.screenCopy, bytes.data(), SCREEN_BYTES), 0);
      for (size_t i = 0; i < screen.size(); ++i) {
        ASSERT_EQ(highPixels[i], screen[i]) << i;  // the handheld's own 5-6-5 value
      }
    } else {
      const std::vector<uint8_t> packed = PackLowColor(screen);
      EXPECT_EQ(std::memcmp(mirror.screenCopy, packed.data(), LOW_IMAGE_BYTES), 0);
      EXPECT_EQ(std::memcmp(lowPixels.data(), packed.data(), LOW_IMAGE_BYTES), 0);
    }
  }

  // The viewer's refresh, which every change of colour mode goes through.
  void refresh(ColorMode next) {
    mode = next;
    link.sendCode(CMD_RESET_FRAME);
    ClearScreenCopy(&mirror);
  }

  void show(const Screen& screen, int32_t fetchLimit = 1) {
    FakeLoadScreen(screen.data());
    EXPECT_LE(fetchUntilStill(fetchLimit + 1), fetchLimit + 1);
    expectShows(screen);
  }

  // Every reply the agent wrote so far fits what the viewer accepts.
  void expectRepliesWithinTheLimit() {
    const std::vector<uint32_t> sizes = MemoryStreamWriteSizes(pair.second);
    for (size_t i = 0; i + 2 < sizes.size(); i += 3) {
      ASSERT_EQ(sizes[i], 4u);
      EXPECT_LE(sizes[i + 1] + sizes[i + 2], RECEIVE_LIMIT);
    }
  }
};

TEST_F(MirrorSession, ScreensOfEveryKindInBothModesStayMirrored) {
  for (ColorMode next : {ColorMode::High, ColorMode::Low, ColorMode::High}) {
    SCOPED_TRACE(next == ColorMode::High ? "High" : "Low");
    refresh(next);
    show(UiScreen(1));
    for (uint32_t minute = 59; minute < 63; ++minute) show(ClockScreen(minute));
    show(UiScreen(2));
    show(GradientScreen(0));
    show(GradientScreen(7));
    show(SinglePixelScreen(10, 5, 0xF800));
    show(SinglePixelScreen(0, 0, 0xFFFF));
    show(SinglePixelScreen(239, 319, 0x001F));
    show(NoiseScreen(3), 4);
    show(UiScreen(1), 4);
  }
  expectRepliesWithinTheLimit();
}

TEST_F(MirrorSession, RealScreensAndProgramSwitchesStayMirrored) {
  const std::vector<CorpusScreen> corpus = LoadScreenCorpus();
  ASSERT_FALSE(corpus.empty());
  for (ColorMode next : {ColorMode::High, ColorMode::Low}) {
    refresh(next);
    // Each screen after the one before it: a program switch, and the photo
    // (too much for one reply in High) among them.
    for (const CorpusScreen& screen : corpus) {
      SCOPED_TRACE(screen.name + (next == ColorMode::High ? " High" : " Low"));
      show(screen.pixels, 3);
    }
  }
  expectRepliesWithinTheLimit();
}

TEST_F(MirrorSession, FullScreenNoiseInHighModeArrivesInBandsThatFit) {
  refresh(ColorMode::High);
  for (uint32_t seed = 0; seed < 3; ++seed) {
    FakeLoadScreen(NoiseScreen(seed).data());
    const FrameReplyResult first = fetch();
    EXPECT_EQ(first.outcome, FRAME_APPLIED);
    EXPECT_EQ(first.rect.top, 0);
    EXPECT_LT(first.rect.bottom, SCREEN_HEIGHT - 1);  // too much for one reply
    const int32_t more = fetchUntilStill(6);
    EXPECT_LE(more, 4) << "seed " << seed;
    expectShows(NoiseScreen(seed));
  }
  expectRepliesWithinTheLimit();
}

TEST_F(MirrorSession, AScreenThatNeverHoldsStillStillReachesEveryRow) {
  refresh(ColorMode::High);
  // The screen changes completely before every request, so each reply is cut
  // short; a row counts as delivered when the copy shows it as it was then.
  std::vector<int32_t> lastDelivered(SCREEN_HEIGHT, -1);
  int32_t longestWait = 0;
  for (int32_t request = 0; request < 20; ++request) {
    const Screen screen = NoiseScreen(100 + static_cast<uint32_t>(request));
    FakeLoadScreen(screen.data());
    fetch();
    const std::vector<uint8_t> bytes = ScreenBytes(screen);
    for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
      if (std::memcmp(mirror.screenCopy + HIGH_ROW_BYTES * y, bytes.data() + HIGH_ROW_BYTES * y,
                      HIGH_ROW_BYTES) == 0) {
        lastDelivered[y] = request;
      }
      longestWait = std::max(longestWait, request - lastDelivered[y]);
    }
  }
  EXPECT_LE(longestWait, 2) << "requests a row went without being sent";
  // Once the screen holds still the copies converge.
  const Screen still = NoiseScreen(7);
  FakeLoadScreen(still.data());
  EXPECT_LE(fetchUntilStill(6), 4);
  expectShows(still);
  expectRepliesWithinTheLimit();
}

TEST_F(MirrorSession, ARowCopyThatCannotBeObtainedWidensTheBoxInstead) {
  refresh(ColorMode::High);
  FakeFailAllocations({AllocationKind::Virtual, (8 + 4) * 2, 0, 1});
  FakeSetPixel(10, 5, 0xF800);
  const FrameReplyResult result = fetch();
  EXPECT_EQ(result.rect.left, 0);
  EXPECT_EQ(result.rect.right, 239);
  EXPECT_EQ(result.rect.top, 4);
  EXPECT_EQ(result.rect.bottom, 5);
  expectShows(SinglePixelScreen(10, 5, 0xF800));
}

TEST_F(MirrorSession, ARefreshOntoABlackScreenShowsBlackInTheNewMode) {
  refresh(ColorMode::Low);
  show(UiScreen(6));
  refresh(ColorMode::High);
  show(Screen(SCREEN_WIDTH * SCREEN_HEIGHT, 0));
  refresh(ColorMode::Low);
  EXPECT_EQ(fetch().outcome, FRAME_UNCHANGED);  // black against a zeroed frame
  expectShows(Screen(SCREEN_WIDTH * SCREEN_HEIGHT, 0));
}

TEST_F(MirrorSession, ADroppedReplyLeavesTheCopiesApartUntilTheRefresh) {
  refresh(ColorMode::High);
  show(UiScreen(4));
  FakeLoadScreen(UiScreen(5).data());
  // What a lost reply does: the agent moves on, the viewer does not.
  link.sendCode(CMD_GET_FRAME_HIGH);
  uint32_t length = 0;
  link.receive(mirror.replyBuffer, &length);
  EXPECT_GT(length, 16u);
  EXPECT_NE(std::memcmp(mirror.screenCopy, LibraryState().previousFrame, SCREEN_BYTES), 0);
  refresh(ColorMode::High);
  show(UiScreen(5));
}

}  // namespace
