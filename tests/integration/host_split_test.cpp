// A screen that changes faster than the viewer asks, end to end: the host's
// noise animation redraws the whole screen every 20 ms, so every reply is too
// large to carry it whole and is cut short; the cut must move on from reply
// to reply so that no row waits for ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "rapi/rapi_results.h"
#include "protocol/command_packet.h"
#include "tests/integration/host_fixture.h"
#include "tests/integration/host_process.h"
#include "viewer/core/device_link.h"
#include "viewer/core/frame_mirror.h"
#include "viewer/core/frame_requests.h"

namespace {

// A session with a host whose screen is redrawn with noise every 20 ms.
struct HostSplit : HostTest {
  FrameMirror mirror;
  DeviceLink link;

  void SetUp() override {
    startHost({"--animate", "noise:20ms"});
    ASSERT_EQ(CreateFrameMirror(&mirror), 1);
    ASSERT_EQ(link.open(), RAPI_S_OK);
    link.sendCode(CMD_INIT);
  }

  void TearDown() override {
    link.close();
    ReleaseFrameMirror(&mirror);
    HostTest::TearDown();
  }
};

TEST_F(HostSplit, UnderContinuousNoiseEveryRowArrivesWithinAFewRequests) {

  // The request at which each row was last inside a reply's rectangle.
  std::vector<int32_t> lastSent(320, -1);
  int32_t longestWait = 0;
  int32_t cutShort = 0;
  for (int32_t request = 0; request < 20; ++request) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    FrameReplyResult result;
    FetchFrameHigh(&mirror, &link, &result);
    ASSERT_EQ(result.outcome, FRAME_APPLIED) << "request " << request;
    EXPECT_EQ(result.decodeResult, 0);
    for (int32_t y = result.rect.top; y <= result.rect.bottom; ++y) lastSent[y] = request;
    cutShort += result.rect.top > 0 || result.rect.bottom < 319 ? 1 : 0;
    for (int32_t y = 0; y < 320; ++y) longestWait = std::max(longestWait, request - lastSent[y]);
  }
  EXPECT_GT(cutShort, 10) << "the noise should be too much for one reply";
  EXPECT_LE(longestWait, 2) << "requests a row went without being sent";
}

// A refresh or mode change after a cut reply owes the whole screen: its first
// reply starts at the top, whichever mode asks, round after round.
TEST_F(HostSplit, AfterACutReplyARefreshStartsAtTheTop) {
  for (int32_t round = 0; round < 3; ++round) {
    FrameReplyResult cut;
    FetchFrameHigh(&mirror, &link, &cut);
    ASSERT_EQ(cut.outcome, FRAME_APPLIED) << "round " << round;
    ASSERT_LT(cut.rect.bottom, 319) << "round " << round << ": the noise should be cut short";
    link.sendCode(CMD_RESET_FRAME);
    ClearScreenCopy(&mirror);
    FrameReplyResult refreshed;
    FetchFrameLow(&mirror, &link, &refreshed);
    ASSERT_EQ(refreshed.outcome, FRAME_APPLIED) << "round " << round;
    EXPECT_EQ(refreshed.rect.top, 0) << "round " << round;
    link.sendCode(CMD_RESET_FRAME);  // back to High, as a mode switch does
    ClearScreenCopy(&mirror);
  }
}

}  // namespace
