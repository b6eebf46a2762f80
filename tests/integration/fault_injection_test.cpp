// Faults between real processes: the connection cut at byte offsets of a
// scripted session (through a proxy that cuts it), the handheld host killed
// mid-frame, the client killed mid-session. Each time the other side must end
// cleanly and quickly: the client's link reports the break at once, the
// agent's export returns within about a second, the host keeps no memory or
// thread of the dead session and serves the next one with its state intact,
// and kestrane-cli says the link broke and exits non-zero.
//
// KESTRANE_FAULT_EVERY_OFFSET=1 cuts at every offset of the session instead
// of the representative ones (each cut costs up to one 500 ms poll of the
// export, so that run takes minutes).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "protocol/byte_order.h"
#include "protocol/command_packet.h"
#include "tests/integration/fault_support.h"
#include "tests/integration/host_fixture.h"
#include "tests/integration/host_process.h"
#include "viewer/core/device_link.h"
#include "viewer/core/frame_requests.h"

#ifndef KESTRANE_CLI_EXECUTABLE
#error "the build gives the path of kestrane-cli"
#endif

namespace {

using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

const std::string& sparsePicture() {
  static const std::string path = [] {
    const std::string file = "/tmp/kestrane-fault-picture-" + std::to_string(getpid()) + ".ppm";
    WriteSparsePicture(file);
    std::atexit([] { std::remove(("/tmp/kestrane-fault-picture-" + std::to_string(getpid()) + ".ppm").c_str()); });
    return file;
  }();
  return path;
}

void sendPen(DeviceLink* link, uint8_t code, int32_t x, int32_t y) {
  link->sendPacket({code, 1, PackDevicePoint(x, y)});
}

// The scripted session: every kind of message in both directions, until the
// link reports a break. True when it ran to its end unbroken.
bool runScriptedMessages(DeviceLink* link, FrameMirror* mirror) {
  link->sendCode(CMD_INIT);
  FetchFrameHigh(mirror, link);
  if (link->broken) return false;
  // Off-screen pen points: the shell under --image does not react to them.
  sendPen(link, CMD_MOUSE_DOWN, 300, 400);
  sendPen(link, CMD_MOUSE_UP, 300, 400);
  FetchFrameHigh(mirror, link);  // unchanged: the 20-byte reply
  if (link->broken) return false;
  link->sendCode(CMD_RESET_FRAME);
  ClearScreenCopy(mirror);
  FetchFrameLow(mirror, link);
  if (link->broken) return false;
  link->sendCode(CMD_RESET_FRAME);
  ClearScreenCopy(mirror);
  FetchFrameHigh(mirror, link);
  return !link->broken;
}

// Opens the link, runs the script and always closes the link again, as the
// viewer does at shutdown, broken or not.
bool runScriptedSession(DeviceLink* link, FrameMirror* mirror) {
  if (RapiInvokeFailed(link->open())) {
    link->close();
    return false;
  }
  const bool whole = runScriptedMessages(link, mirror);
  link->close();
  return whole;
}

class Faults : public HostTest {
 protected:
  void SetUp() override {
    startHost({"--image", sparsePicture()});
    ASSERT_EQ(CreateFrameMirror(&mirror_), 1);
  }

  void TearDown() override {
    ReleaseFrameMirror(&mirror_);
    HostTest::TearDown();
  }

  // After a session ended however: the export returned in time, and the host
  // holds what the agent keeps between sessions and nothing more.
  void expectSessionGoneCleanly(const std::string& what) {
    const int64_t ms = WaitForHostStatus("session_running", 0, 3000);
    ASSERT_GE(ms, 0) << what << ": the export did not return";
    EXPECT_LT(ms, 1500) << what;
    worstReturnMs_ = std::max(worstReturnMs_, ms);
    // The colour table, and the previous frame a broken session leaves for the next.
    EXPECT_LE(HostStatusValue("virtual_alloc_blocks"), 2) << what;
    EXPECT_EQ(HostStatusValue("local_alloc_blocks"), 0) << what;
    EXPECT_EQ(HostStatusValue("open_thread_handles"), 0) << what;
  }

  // A fresh session straight to the host decodes the true screen.
  void expectNextSessionWorks(const std::string& what) {
    DeviceLink link;
    ClearScreenCopy(&mirror_);
    ASSERT_EQ(link.open(), RAPI_S_OK) << what;
    link.sendCode(CMD_INIT);
    FetchFrameHigh(&mirror_, &link);
    EXPECT_FALSE(link.broken) << what;
    EXPECT_EQ(FirstMirrorDifference(mirror_, TrueScreen()), -1) << what;
    link.close();
    expectSessionGoneCleanly(what + ", then a whole session");
  }

  FrameMirror mirror_;
  int64_t worstReturnMs_ = 0;
};

TEST_F(Faults, ConnectionCutAtByteOffsetsOfASession) {
  // The session's length, through a proxy that never cuts.
  CutProxy measure;
  ASSERT_TRUE(StartCutProxy(&measure, host.port, UINT64_MAX));
  PointClientAtPort(measure.port);
  DeviceLink whole;
  ASSERT_TRUE(runScriptedSession(&whole, &mirror_));
  PointClientAtHost(host);
  expectSessionGoneCleanly("whole session");
  EXPECT_EQ(FirstMirrorDifference(mirror_, TrueScreen()), -1);
  usleep(100 * 1000);
  StopCutProxy(&measure);
  const uint64_t total = measure.forwarded;
  ASSERT_GT(total, 100u);

  // Every offset, or every one near a message boundary and a spread inside.
  std::set<uint64_t> offsets;
  const bool every = std::getenv("KESTRANE_FAULT_EVERY_OFFSET") != nullptr;
  for (uint64_t n = 0; n < total; ++n) {
    if (every || n < 40 || n % 97 == 0 || n + 30 > total) offsets.insert(n);
  }
  const int64_t baseline = HostStatusValue("sessions_ended");
  int64_t sessions = 0;
  for (uint64_t cutAt : offsets) {
    const std::string what = "cut after " + std::to_string(cutAt) + " of " + std::to_string(total) + " bytes";
    CutProxy proxy;
    ASSERT_TRUE(StartCutProxy(&proxy, host.port, cutAt));
    PointClientAtPort(proxy.port);
    DeviceLink link;
    ClearScreenCopy(&mirror_);
    const Clock::time_point start = Clock::now();
    const bool ranToItsEnd = runScriptedSession(&link, &mirror_);
    // Only a cut inside the closing CMD_QUIT (5 bytes, written and never
    // answered) can pass unnoticed by the client; the agent still sees it.
    if (cutAt + 5 < total) {
      EXPECT_FALSE(ranToItsEnd) << what;
    }
    EXPECT_LT(msSince(start), 2000) << what << ": the client did not notice";
    PointClientAtHost(host);
    // The host answers the invocation after reading the request: a cut
    // before the end of its response leaves no session behind.
    sessions = HostStatusValue("sessions_started");
    expectSessionGoneCleanly(what);
    StopCutProxy(&proxy);
    if (HasFailure()) break;
  }
  EXPECT_EQ(HostStatusValue("sessions_ended"), sessions);
  std::printf("[ figure ] %zu cuts over a %llu-byte session, %lld of them after the session began; "
              "slowest export return %lld ms\n",
              offsets.size(), static_cast<unsigned long long>(total),
              static_cast<long long>(sessions - baseline), static_cast<long long>(worstReturnMs_));
  expectNextSessionWorks("after the cuts");
  EXPECT_EQ(HostStatusValue("gx_begin_draw"), 1);
}

TEST_F(Faults, HostKilledMidFrame) {
  // A noisy screen makes every reply large, so the kill lands inside one.
  StopHost(&host);
  HostProcessOptions options;
  options.arguments = {"--animate", "noise:10ms"};
  std::string error;
  ASSERT_TRUE(StartHost(options, &host, &error)) << error;
  PointClientAtHost(host);

  DeviceLink link;
  ASSERT_EQ(link.open(), RAPI_S_OK);
  link.sendCode(CMD_INIT);
  FetchFrameHigh(&mirror_, &link);
  const pid_t victim = host.pid;
  std::thread killer([victim] {
    usleep(150 * 1000);
    kill(victim, SIGKILL);
  });
  const Clock::time_point start = Clock::now();
  int64_t frames = 0;
  while (!link.broken && msSince(start) < 10000) {
    FetchFrameHigh(&mirror_, &link);
    ++frames;
  }
  killer.join();
  const int64_t noticed = msSince(start) - 150;
  EXPECT_TRUE(link.broken);
  EXPECT_LT(noticed, 1000) << "the client took " << noticed << " ms to notice";
  link.close();
  KillHost(&host);
  std::printf("[ figure ] host killed after %lld frames; the client noticed within %lld ms\n",
              static_cast<long long>(frames), static_cast<long long>(noticed));

  // kestrane-cli against a host that dies under it.
  ASSERT_TRUE(StartHost(options, &host, &error)) << error;
  const pid_t second = host.pid;
  std::thread laterKiller([second] {
    usleep(400 * 1000);
    kill(second, SIGKILL);
  });
  std::string output;
  const Clock::time_point cliStart = Clock::now();
  const int status = RunProgram({KESTRANE_CLI_EXECUTABLE, "watch", "--frames", "100000", "--interval", "0"},
                                {"KESTRANE_HANDHELD=" + HostEnvironment(host)}, 20000, &output);
  laterKiller.join();
  EXPECT_NE(status, 0) << output;
  EXPECT_NE(output.find("the link to the handheld broke"), std::string::npos) << output.substr(output.size() > 2000 ? output.size() - 2000 : 0);
  EXPECT_LT(msSince(cliStart), 2500);
  KillHost(&host);
}

TEST_F(Faults, ClientKilledMidSession) {
  for (int round = 0; round < 3; ++round) {
    const std::string what = "client killed, round " + std::to_string(round);
    const pid_t client = fork();
    ASSERT_GE(client, 0);
    if (client == 0) {
      setenv("KESTRANE_HANDHELD", HostEnvironment(host).c_str(), 1);
      execl(KESTRANE_CLI_EXECUTABLE, KESTRANE_CLI_EXECUTABLE, "watch", "--frames", "1000000", "--interval", "0",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GE(WaitForHostStatus("session_running", 1, 5000), 0) << what;
    usleep(200 * 1000 + round * 70 * 1000);
    kill(client, SIGKILL);
    int status = 0;
    waitpid(client, &status, 0);
    expectSessionGoneCleanly(what);
  }
  expectNextSessionWorks("after the killed clients");
  EXPECT_EQ(HostStatusValue("sessions_ended"), 4);
}

TEST_F(Faults, CliReportsACutLink) {
  // Cuts inside the invocation, inside the first reply and after it.
  for (uint64_t cutAt : {10ull, 120ull, 400ull, 700ull}) {
    const std::string what = "kestrane-cli, cut after " + std::to_string(cutAt) + " bytes";
    CutProxy proxy;
    ASSERT_TRUE(StartCutProxy(&proxy, host.port, cutAt));
    std::string output;
    const Clock::time_point start = Clock::now();
    const int status = RunProgram({KESTRANE_CLI_EXECUTABLE, "watch", "--frames", "5", "--interval", "0", "--timeout", "3000"},
                                  {"KESTRANE_HANDHELD=127.0.0.1:" + std::to_string(proxy.port)}, 20000, &output);
    EXPECT_NE(status, 0) << what << "\n" << output;
    EXPECT_NE(output.find("kestrane-cli"), std::string::npos) << what << "\n" << output;
    EXPECT_LT(msSince(start), 5000) << what;
    StopCutProxy(&proxy);
    expectSessionGoneCleanly(what);
  }
  expectNextSessionWorks("after kestrane-cli's cuts");
}

}  // namespace
