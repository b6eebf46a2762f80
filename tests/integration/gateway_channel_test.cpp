// The CLI's device channel through a running `kestrane-cli serve`: packets
// reach the handheld's event log, screens are the handheld's true screen, and
// a gateway that cannot be used says why.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "agent/color_table.h"
#include "cli/gateway/gateway_channel.h"
#include "protocol/byte_order.h"
#include "tests/integration/cli_test_support.h"
#include "tests/integration/fake_handheld.h"
#include "viewer/core/input_forwarding.h"

extern char** environ;

namespace {

constexpr int32_t LINK_LOST = 3;

// kestrane-cli serve on `port` in front of `host`; stopped by its process id.
struct ServeProcess {
  pid_t pid = -1;

  bool start(const HostProcess& host, uint16_t port, const std::vector<std::string>& extra) {
    return start(HostEnvironment(host), host.directory, port, extra);
  }

  // In front of the handheld at `handheld`; recordings and serve.txt (its output) in `folder`.
  bool start(const std::string& handheld, const std::string& folder, uint16_t port,
             const std::vector<std::string>& extra) {
    std::vector<std::string> args = {KESTRANE_CLI_EXECUTABLE, "serve", "--listen",
                                     "127.0.0.1:" + std::to_string(port), "--recordings",
                                     folder + "/recordings"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<std::string> env = {"KESTRANE_HANDHELD=" + handheld};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "KESTRANE_HANDHELD=", 18) != 0) env.push_back(*e);
    }
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = folder + "/serve.txt";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0;
  }

  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
  }
};

class GatewayChannelTest : public HostTest {
 protected:
  void SetUp() override {
    startHost({"--fixed-time", "2024-05-01T09:30:00Z"});  // no clock ticking over mid-test
  }
  void TearDown() override {
    serve.stop();
    HostTest::TearDown();
  }

  // Starts the gateway and waits until it has the screen: a channel then.
  std::unique_ptr<DeviceChannel> openThroughGateway(const std::vector<std::string>& extra = {},
                                                    const std::string& token = "") {
    port = UnusedPort();
    url = "http://127.0.0.1:" + std::to_string(port);
    if (!serve.start(host, port, extra)) return nullptr;
    std::vector<uint8_t> screen;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string error;
      std::unique_ptr<DeviceChannel> channel = OpenGatewayChannel(url, token, &error);
      if (channel != nullptr && channel->fetchScreen(ColorMode::High, &screen) == 0) return channel;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
  }

  ServeProcess serve;
  uint16_t port = 0;
  std::string url;
};

TEST_F(GatewayChannelTest, PacketsReachTheHandheldAndScreensAreItsOwn) {
  std::unique_ptr<DeviceChannel> channel = openThroughGateway();
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->sendPacket(makePenPacket(CMD_MOUSE_DOWN, LEFT_BUTTON_HELD,
                                              PackDevicePoint(12, 34))), 0);
  EXPECT_EQ(channel->sendPacket(makePenPacket(CMD_MOUSE_UP, NOTHING_HELD,
                                              PackDevicePoint(12, 34))), 0);
  CommandPacket keys[2];
  buildKeyPackets(KeyEventOfData(0x41, true, 0x1E0001), keys);
  EXPECT_EQ(channel->sendPacket(keys[0]), 0);
  EXPECT_TRUE(WaitForText(host.eventLog, "keybd_event vk=0x41", 3000));
  EXPECT_EQ(CountText(host.eventLog, "x=12 y=34"), 2u);

  // The tap's effect may still be on its way through the host and the gateway's polls.
  std::vector<uint16_t> truth;
  std::vector<uint16_t> seen;
  std::vector<uint8_t> screen;
  for (int look = 0; look < 20 && (truth.empty() || seen != truth); ++look) {
    truth = SettledTrueScreen();
    ASSERT_EQ(channel->fetchScreen(ColorMode::High, &screen), 0);
    ASSERT_EQ(screen.size(), SCREEN_BYTES);
    seen.resize(truth.size());
    for (size_t i = 0; i < truth.size(); ++i) seen[i] = readU16le(&screen[2 * i]);
  }
  ASSERT_EQ(seen, truth);
  bool changed = true;
  uint32_t replyBytes = 0;
  ASSERT_EQ(channel->pollFrame(ColorMode::High, &changed, &replyBytes), 0);  // the first: a base
  ASSERT_EQ(channel->pollFrame(ColorMode::High, &changed, &replyBytes), 0);
  EXPECT_FALSE(changed);  // a still screen: the poll waited and found nothing new

  ASSERT_EQ(channel->fetchScreen(ColorMode::Low, &screen), 0);
  for (size_t i = 0; i < truth.size(); ++i) {
    const uint8_t pair = screen[i / 2];
    const uint8_t index = i % 2 == 0 ? pair >> 4 : pair & 15;
    ASSERT_EQ(index, ColorIndexFor(truth[i])) << i;
  }
  ASSERT_EQ(channel->pollFrame(ColorMode::High, &changed, &replyBytes), 0);
  EXPECT_TRUE(changed);  // back in the other mode: a new screen
}

TEST_F(GatewayChannelTest, AScreenshotRightAfterInputShowsWhatTheInputDrew) {
  ASSERT_NE(openThroughGateway(), nullptr);
  // The gateway's mirror shows an answer to input a poll or two after it went
  // out: the screenshot must wait for it, as without a gateway. Each input
  // changes the screen; the race was lost only some of the time.
  const std::vector<std::vector<std::string>> inputs = {
      {"tap", "120", "150"},  // Today's Contacts line opens Contacts
      {"key", "home"},
      {"key", "notes", "type", "Hi"},
      {"key", "inbox"},
      {"key", "home"},
  };
  const std::string scratch = MakeScratch();
  const std::string out = scratch + "/after-input.png";
  for (int round = 0; round < 2; ++round) {
    for (const std::vector<std::string>& input : inputs) {
      std::vector<std::string> args = {"--via", url};
      args.insert(args.end(), input.begin(), input.end());
      args.insert(args.end(), {"screenshot", out});
      const CliRun cli = RunCliAt(args, "127.0.0.1:1", 10000);
      ASSERT_EQ(cli.status, 0) << cli.output;
      int32_t width = 0, height = 0;
      const std::vector<uint8_t> shot = ReadPngRgb(out, &width, &height);
      EXPECT_TRUE(shot == ExpectedHighRgb(SettledTrueScreen())) << input[0] << " " << input.back();
    }
  }
  RemoveScratch(scratch);
}

TEST_F(GatewayChannelTest, StatusViaTheGatewayAsksTheGateway) {
  ASSERT_NE(openThroughGateway(), nullptr);
  // No handheld at the address the CLI would look at by itself: only the gateway can answer.
  const CliRun run = RunCliAt({"status", "--via", url}, "127.0.0.1:1", 10000);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.rfind("gateway " + url + ": answers\nhandheld through it: answers\n", 0),
            0u)
      << run.output;
  EXPECT_NE(run.output.find("\nlink=up\nmode=high\n"), std::string::npos) << run.output;
  // A host name, as the browser's address bar has it, is looked up as --handheld's is.
  const std::string named = "http://localhost:" + std::to_string(port);
  const CliRun byName = RunCliAt({"status", "--via", named}, "127.0.0.1:1", 10000);
  EXPECT_EQ(byName.status, 0) << byName.output;
  EXPECT_EQ(byName.output.rfind("gateway " + named + ": answers\n", 0), 0u) << byName.output;
  serve.stop();
  const CliRun gone = RunCliAt({"--via", url, "status"}, "127.0.0.1:1", 10000);
  EXPECT_EQ(gone.status, 1) << gone.output;
  EXPECT_EQ(gone.output.rfind("gateway " + url + ": cannot reach the gateway", 0), 0u)
      << gone.output;
}

TEST_F(GatewayChannelTest, TokenAndAddressProblemsAreReported) {
  ASSERT_NE(openThroughGateway({"--token", "channel-token-77"}, "channel-token-77"), nullptr);
  const struct {
    const char* url;
    const char* token;
    const char* message;
  } cases[] = {
      {"", "channel-token-77", "wants http://ADDR:PORT"},
      {"https://127.0.0.1:1", "x", "wants http://ADDR:PORT"},
      {"http://127.0.0.1:1/path", "x", "wants http://ADDR:PORT"},
      {"http://127.0.0.1:1", "channel-token-77", "cannot reach the gateway"},
      {nullptr, "", "wants a token"},
      {nullptr, "channel-token-78", "refused the token"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(OpenGatewayChannel(c.url != nullptr ? c.url : url, c.token, &error), nullptr);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST_F(GatewayChannelTest, ALostLinkIsReportedAsSuch) {
  std::unique_ptr<DeviceChannel> channel = openThroughGateway();
  ASSERT_NE(channel, nullptr);
  KillHost(&host);
  int32_t result = 0;
  for (int attempt = 0; attempt < 50 && result != LINK_LOST; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    result = channel->sendPacket(
        makePenPacket(CMD_MOUSE_DOWN, LEFT_BUTTON_HELD, PackDevicePoint(1, 1)));
  }
  EXPECT_EQ(result, LINK_LOST);
  std::vector<uint8_t> screen;
  EXPECT_EQ(channel->fetchScreen(ColorMode::High, &screen), LINK_LOST);
}

TEST(GatewayLink, AGatewayThatStopsAnsweringFailsTheRequestWithinItsLimit) {
  // Accepts the connection, never answers: each request has one deadline.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  std::string error;
  EXPECT_EQ(OpenGatewayChannel(url, "", &error, std::chrono::milliseconds(500)), nullptr);
  EXPECT_EQ(error, "the gateway at " + url + " did not answer: The socket was closed due to a timeout");
  close(listener);
}

TEST(GatewayLink, AReplyThatTricklesInBreaksTheLinkAndTheGatewayReconnects) {
  // A byte a second keeps every receive busy; only the reply as a whole is late.
  FakeHandheld peer(Misbehaviour::Trickle);
  const std::string folder = MakeScratch();
  ServeProcess serve;
  ASSERT_TRUE(serve.start(peer.address(), folder, UnusedPort(), {"--timeout", "2000"}));
  const bool broke = WaitForText(folder + "/serve.txt", "serve: the link to the handheld broke", 15000);
  serve.stop();
  const std::vector<uint8_t> log = ReadBytes(folder + "/serve.txt");
  EXPECT_TRUE(broke) << std::string(log.begin(), log.end());
  EXPECT_GE(peer.sessions(), 1u);
  RemoveScratch(folder);
}

}  // namespace
