// Soak: many frame requests against a changing screen, and many sessions
// opened and closed, against one handheld host. The host's resident memory
// must stay flat after warm-up, its threads and descriptors constant, its
// allocations those the agent keeps, and the viewer's copy equal to the
// true screen whenever that stands still around a request.
//
// Counts and host from the environment (scripts/soak.sh sets them):
//   KESTRANE_SOAK_FRAMES     frame requests (default 2000)
//   KESTRANE_SOAK_SESSIONS   sessions (default 50)
//   KESTRANE_SOAK_ANIMATION  the host's --animate (default bounce:20ms)
//   KESTRANE_SOAK_HOST_PORT, KESTRANE_SOAK_HOST_PID  use a host that is
//       already running (under valgrind, say) instead of starting one
// Figures are printed as "[ figure ]" lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "protocol/command_packet.h"
#include "tests/integration/fault_support.h"
#include "tests/integration/host_process.h"
#include "viewer/core/device_link.h"
#include "viewer/core/frame_mirror.h"
#include "viewer/core/frame_requests.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t setting(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoll(text) : fallback;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Resident memory may move by allocator noise; a leak of the per-request
// buffers (153 600 bytes and more a frame) would show as megabytes.
constexpr int64_t RSS_SLACK_KB = 6 * 1024;

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    external_ = setting("KESTRANE_SOAK_HOST_PORT", 0) > 0;
    if (external_) {
      hostPid_ = static_cast<pid_t>(setting("KESTRANE_SOAK_HOST_PID", 0));
      PointClientAtPort(static_cast<uint16_t>(setting("KESTRANE_SOAK_HOST_PORT", 0)));
    } else {
      const char* animation = std::getenv("KESTRANE_SOAK_ANIMATION");
      HostProcessOptions options;
      options.arguments = {"--animate", animation != nullptr ? animation : "bounce:20ms"};
      // A small quarantine under AddressSanitizer, so that its resident
      // memory tells of leaks rather than of freed blocks held back. It must
      // fill during warm-up (a few sessions free more than a megabyte of
      // per-request buffers), or its filling afterwards reads as growth.
      const char* asan = std::getenv("ASAN_OPTIONS");
      const std::string saved = asan != nullptr ? asan : "";
      setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "quarantine_size_mb=1").c_str(), 1);
      std::string error;
      const bool started = StartHost(options, &host_, &error);
      setenv("ASAN_OPTIONS", saved.c_str(), 1);
      ASSERT_TRUE(started) << error;
      PointClientAtHost(host_);
      hostPid_ = host_.pid;
    }
    ASSERT_EQ(CreateFrameMirror(&mirror_), 1);
  }

  void TearDown() override {
    ReleaseFrameMirror(&mirror_);
    if (external_) return;
    // The host's exit status includes LeakSanitizer's verdict in a sanitizer build.
    EXPECT_EQ(StopHost(&host_, 10000), 0) << ReadFileText(host_.debugLog);
  }

  void printFigures(const char* when, const ProcessFigures& f, double seconds) {
    std::printf("[ figure ] %s: %s, at %.1f s\n", when, Describe(f).c_str(), seconds);
  }

  void expectFlat(const ProcessFigures& warm, const ProcessFigures& end) {
    EXPECT_EQ(end.threads, warm.threads);
    EXPECT_EQ(end.fds, warm.fds);
    EXPECT_LT(end.rssKb - warm.rssKb, RSS_SLACK_KB) << "resident memory grew";
  }

  bool external_ = false;
  pid_t hostPid_ = -1;
  HostProcess host_;
  FrameMirror mirror_;
};

TEST_F(Soak, FrameRequestsAgainstAChangingScreen) {
  const int64_t frames = setting("KESTRANE_SOAK_FRAMES", 2000);
  const int64_t checks = 10;
  DeviceLink link;
  ASSERT_EQ(link.open(), RAPI_S_OK);
  link.sendCode(CMD_INIT);
  const Clock::time_point start = Clock::now();
  FetchFrameHigh(&mirror_, &link);
  const ProcessFigures first = SettledFiguresOf(hostPid_);
  ProcessFigures warm;
  int64_t changed = 0, mirrorChecks = 0;
  for (int64_t n = 1; n <= frames && !link.broken; ++n) {
    FrameReplyResult result;
    if (FetchFrameHigh(&mirror_, &link, &result)) ++changed;
    ASSERT_NE(result.outcome, FRAME_BAD_RECTANGLE) << "frame " << n;
    if (result.outcome == FRAME_APPLIED) {
      ASSERT_EQ(result.decodeResult, 0) << "frame " << n;
    }
    if (n == frames / 10) warm = SettledFiguresOf(hostPid_);
    if (n % (frames / checks > 0 ? frames / checks : 1) == 0) {
      std::string why;
      const int32_t check = CheckMirrorAgainstTruth(&mirror_, &link, 20, &why);
      ASSERT_GE(check, 0) << "frame " << n << ": " << why;
      mirrorChecks += check;
    }
  }
  ASSERT_FALSE(link.broken);
  EXPECT_EQ(HostStatusValue("virtual_alloc_blocks"), 2);  // colour table, previous frame
  EXPECT_EQ(HostStatusValue("local_alloc_blocks"), 0);
  const ProcessFigures end = SettledFiguresOf(hostPid_);
  const double seconds = secondsSince(start);
  link.close();
  ASSERT_GE(WaitForHostStatus("session_running", 0, 5000), 0);

  printFigures("start", first, 0);
  printFigures("warm", warm, 0);
  printFigures("end", end, seconds);
  std::printf("[ figure ] %lld frame requests in %.1f s (%.0f a second), %lld changed the screen, "
              "%lld of %lld mirror checks found a still screen and matched\n",
              static_cast<long long>(frames), seconds, frames / seconds, static_cast<long long>(changed),
              static_cast<long long>(mirrorChecks), static_cast<long long>(checks));
  EXPECT_GT(changed, 0) << "the screen never changed";
  EXPECT_GT(mirrorChecks, 0) << "no mirror check found the screen still";
  expectFlat(warm, end);
}

TEST_F(Soak, SessionsOpenedAndClosed) {
  const int64_t sessions = setting("KESTRANE_SOAK_SESSIONS", 50);
  const int64_t startedBefore = HostStatusValue("sessions_started");
  const Clock::time_point start = Clock::now();
  ProcessFigures first, warm;
  int64_t worstReturnMs = 0, mirrorChecks = 0;
  for (int64_t n = 1; n <= sessions; ++n) {
    DeviceLink link;
    ASSERT_EQ(link.open(), RAPI_S_OK) << "session " << n;
    link.sendCode(CMD_INIT);
    ClearScreenCopy(&mirror_);
    if (n % 10 == 0) {
      std::string why;
      const int32_t check = CheckMirrorAgainstTruth(&mirror_, &link, 10, &why);
      ASSERT_GE(check, 0) << "session " << n << ": " << why;
      mirrorChecks += check;
    } else {
      FetchFrameHigh(&mirror_, &link);
    }
    ASSERT_FALSE(link.broken) << "session " << n;
    link.close();
    const int64_t ms = WaitForHostStatus("session_running", 0, 5000);
    ASSERT_GE(ms, 0) << "session " << n << ": the export did not return";
    worstReturnMs = std::max(worstReturnMs, ms);
    if (n == 1) first = SettledFiguresOf(hostPid_);
    if (n == (sessions + 9) / 10) warm = SettledFiguresOf(hostPid_);
  }
  const ProcessFigures end = SettledFiguresOf(hostPid_);
  const double seconds = secondsSince(start);
  EXPECT_EQ(HostStatusValue("sessions_ended"), startedBefore + sessions);
  EXPECT_EQ(HostStatusValue("virtual_alloc_blocks"), 1);  // the colour table alone
  EXPECT_EQ(HostStatusValue("local_alloc_blocks"), 0);
  EXPECT_EQ(HostStatusValue("live_threads"), 0);
  EXPECT_EQ(HostStatusValue("gx_begin_draw"), 1);

  printFigures("after session 1", first, 0);
  printFigures("warm", warm, 0);
  printFigures("end", end, seconds);
  std::printf("[ figure ] %lld sessions in %.1f s, slowest export return %lld ms, %lld mirror checks matched\n",
              static_cast<long long>(sessions), seconds, static_cast<long long>(worstReturnMs),
              static_cast<long long>(mirrorChecks));
  EXPECT_LT(worstReturnMs, 1500);
  expectFlat(warm, end);
}

}  // namespace
