// kestrane-cli against handhelds that misbehave: peers of our own that accept
// the session and then stay silent, stall after a reply's length or send a
// reply no agent sends; a real host stopped with SIGSTOP; and a photo that
// takes more than one reply.
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/cli_test_support.h"
#include "tests/integration/fake_handheld.h"

namespace {

// Checks that kestrane-cli ends in bounded time and with a clear message when the other side fails
// it. Most tests connect it to a FakeHandheld that shows one kind of misbehaviour, and compare the
// exit status, the text and the files left behind: status 3 stands for a broken link, status 1 for
// an answer that came but could not be used. The last two use real host processes, one frozen in
// the middle of a run and one showing a picture too large for a single reply.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

TEST(CliPeers, EveryReadIsBoundedByTheTimeout) {
  // The two peers stall at different reads, one before the reply's length and one after it, and
  // both must end with the same message. The bound of 4000 ms leaves room for starting up around
  // the 1000 ms limit.
  for (Misbehaviour misbehaviour : {Misbehaviour::Silent, Misbehaviour::StallAfterLength}) {
    FakeHandheld peer(misbehaviour);
    const CliRun run = RunCliAt({"screenshot", "/tmp/never.png", "--timeout", "1000"},
                                peer.address(), 15000);
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_EQ(run.output,
              "kestrane-cli: screenshot: the link to the handheld broke (no answer within "
              "1000 ms, or the connection closed)\n");
    EXPECT_LT(run.elapsedMs, 4000);
  }
}

TEST(CliPeers, AReplyThatTricklesInIsTimedOutAsAWhole) {
  // Each byte comes well within the limit, the reply as a whole does not.
  FakeHandheld peer(Misbehaviour::Trickle);
  // Both commands that read frames are tried, as the limit has to cover a whole reply in each. A
  // limit that started again with every byte would never run out here.
  const std::vector<std::vector<std::string>> commands = {
      {"screenshot", "/tmp/never.png"}, {"watch", "--frames", "1"}};
  for (const std::vector<std::string>& command : commands) {
    const std::string& name = command[0];
    // The timeout stands before the command here and after it in the test above: both places are
    // accepted.
    std::vector<std::string> arguments = {"--timeout", "3000"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    const CliRun run = RunCliAt(arguments, peer.address(), 30000);
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_EQ(run.output, "kestrane-cli: " + name +
                              ": the link to the handheld broke (no answer within 3000 ms, or the "
                              "connection closed)\n");
  }
}

TEST(CliPeers, AReplyShorterThanAFrameHeaderIsAnError) {
  FakeHandheld peer(Misbehaviour::ShortReply);
  const std::string scratch = MakeScratch();
  const CliRun run = RunCliAt({"screenshot", scratch + "/short.png"}, peer.address(), 15000);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(contains(run.output, "a frame reply of 5 bytes, which no agent sends")) << run.output;
  // A failed screenshot must not leave a picture behind that could be taken for a good one.
  EXPECT_TRUE(ReadBytes(scratch + "/short.png").empty());
  const CliRun watched = RunCliAt({"watch", "--frames", "1"}, peer.address(), 15000);
  EXPECT_TRUE(contains(watched.output, "frame 1: a reply of 5 bytes, shorter than a frame header"))
      << watched.output;
  // A length of 0 is the edge case: the reply is complete, yet there is no header in it to read.
  FakeHandheld empty(Misbehaviour::EmptyReply);
  const CliRun nothing = RunCliAt({"watch", "--frames", "1"}, empty.address(), 15000);
  EXPECT_TRUE(contains(nothing.output, "frame 1: a reply of 0 bytes, shorter than a frame header"))
      << nothing.output;
  RemoveScratch(scratch);
}

TEST(CliPeers, AScreenThatNeverSettlesEndsTheScreenshotWithAnError) {
  FakeHandheld peer(Misbehaviour::NeverStill);
  const std::string scratch = MakeScratch();
  // The screenshot asks for frames until the screen stops changing. The limit of 16 requests is
  // what ends it here, since this peer answers every time and no timeout would step in.
  const CliRun run = RunCliAt({"screenshot", scratch + "/moving.png"}, peer.address(), 15000);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(run.output,
            "kestrane-cli: screenshot: the handheld's screen did not settle: still changing after "
            "16 frame requests\n");
  EXPECT_TRUE(ReadBytes(scratch + "/moving.png").empty());
  RemoveScratch(scratch);
}

TEST(CliPeers, AStoppedHostEndsTheCommandWithinTheTimeout) {
  HostProcess host;
  std::string error;
  ASSERT_TRUE(StartHost(HostProcessOptions{}, &host, &error)) << error;
  const std::string scratch = MakeScratch();
  CliRun run;
  // RunCli returns when the CLI has ended, so it runs on a thread of its own while this one stops
  // the host. The result is written by that thread and may be read only after the join.
  std::thread cli([&] {
    run = RunCli({"screenshot", scratch + "/a.png", "pause", "1500", "screenshot",
                  scratch + "/b.png", "--timeout", "1000"},
                 host, 15000);
  });
  // At 800 ms the first screenshot should be done and the CLI in its pause of 1500 ms, so the
  // second one meets a frozen host. It then fails after 1000 ms more, at about 2500 ms, well below
  // the 5000 checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  // A stopped process keeps its sockets open, so the CLI sees no closed connection and only its
  // own timeout can end the wait.
  kill(host.pid, SIGSTOP);
  cli.join();
  // Wakes the host again before it is taken down below.
  kill(host.pid, SIGCONT);
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_TRUE(contains(run.output, "screenshot: the link to the handheld broke")) << run.output;
  EXPECT_LT(run.elapsedMs, 5000);
  // What was finished before the link broke is kept: the first picture is there, the second is
  // not.
  EXPECT_FALSE(ReadBytes(scratch + "/a.png").empty());
  EXPECT_TRUE(ReadBytes(scratch + "/b.png").empty());
  KillHost(&host);
  RemoveHostFolder(&host);
  RemoveScratch(scratch);
}

TEST(CliPeers, APhotoThatTakesTwoRepliesIsShotWhole) {
  // Noise compresses worse than any photo: the 16-bit screen is over one
  // reply's limit and comes in parts.
  const std::string scratch = MakeScratch();
  std::vector<uint8_t> noise(240 * 320 * 3);
  // The fixed seed gives the same noise in every run, and so the same reply sizes.
  std::mt19937 random(7);
  for (uint8_t& value : noise) value = static_cast<uint8_t>(random());
  png_image png;
  // libpng's simplified API needs the structure cleared and its version set before use. The write
  // returns 0 on failure.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = 240;
  png.height = 320;
  png.format = PNG_FORMAT_RGB;
  ASSERT_NE(png_image_write_to_file(&png, (scratch + "/photo.png").c_str(), 0, noise.data(), 0,
                                    nullptr),
            0);
  HostProcess host;
  HostProcessOptions options;
  options.arguments = {"--image", scratch + "/photo.png"};
  std::string error;
  ASSERT_TRUE(StartHost(options, &host, &error)) << error;
  // TrueScreen takes no host as an argument, so the client has to be pointed at this one first.
  PointClientAtHost(host);
  const CliRun run = RunCli({"screenshot", scratch + "/shot.png"}, host);
  ASSERT_EQ(run.status, 0) << run.output;
  int32_t width = 0, height = 0;
  // The shot is compared with the host's true screen and not with the noise, whose 8-bit channels
  // cannot all survive on a 16-bit screen.
  EXPECT_EQ(ReadPngRgb(scratch + "/shot.png", &width, &height), ExpectedHighRgb(TrueScreen()));
  EXPECT_EQ(StopHost(&host), 0);
  RemoveScratch(scratch);
}
