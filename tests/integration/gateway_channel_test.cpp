// The CLI's device channel through a running `kestrane-cli serve`: packets
// reach the handheld's event log, screens are the handheld's true screen, and
// a gateway that cannot be used says why.
#include <fcntl.h>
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
#include "viewer/core/input_forwarding.h"

extern char** environ;

namespace {

constexpr int32_t LINK_LOST = 3;

// kestrane-cli serve on `port` in front of `host`; stopped by its process id.
struct ServeProcess {
  pid_t pid = -1;

  bool start(const HostProcess& host, uint16_t port, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {KESTRANE_CLI_EXECUTABLE, "serve", "--listen",
                                     "127.0.0.1:" + std::to_string(port), "--recordings",
                                     host.directory + "/recordings"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<std::string> env = {"KESTRANE_HANDHELD=" + HostEnvironment(host)};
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
    const std::string log = host.directory + "/serve.txt";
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

class GatewayChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    HostProcessOptions options;
    options.arguments = {"--fixed-time", "2024-05-01T09:30:00Z"};  // no clock ticking over mid-test
    ASSERT_TRUE(StartHost(options, &host, &error)) << error;
    PointClientAtHost(host);
  }
  void TearDown() override {
    serve.stop();
    StopHost(&host);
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

  HostProcess host;
  ServeProcess serve;
  uint16_t port = 0;
  std::string url;
};

TEST_F(GatewayChannelTest, PacketsReachTheHandheldAndScreensAreItsOwn) {
  std::unique_ptr<DeviceChannel> channel = openThroughGateway();
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->sendPacket(makePenPacket(CMD_MOUSE_DOWN, LEFT_BUTTON_FLAG,
                                              PackDevicePoint(12, 34))), 0);
  EXPECT_EQ(channel->sendPacket(makePenPacket(CMD_MOUSE_UP, 0, PackDevicePoint(12, 34))), 0);
  CommandPacket keys[2];
  buildKeyPackets(true, 0x41, 0x1E0001, keys);
  EXPECT_EQ(channel->sendPacket(keys[0]), 0);
  EXPECT_TRUE(WaitForText(host.eventLog, "keybd_event vk=0x41", 3000));
  EXPECT_EQ(CountText(host.eventLog, "x=12 y=34"), 2u);

  // The tap's effect may still be on its way through the host and the gateway's polls.
  std::vector<uint16_t> truth;
  std::vector<uint16_t> seen;
  std::vector<uint8_t> screen;
  for (int look = 0; look < 20 && (truth.empty() || seen != truth); ++look) {
    truth = SettledScreen();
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
    result = channel->sendPacket(makePenPacket(CMD_MOUSE_DOWN, 1, PackDevicePoint(1, 1)));
  }
  EXPECT_EQ(result, LINK_LOST);
  std::vector<uint8_t> screen;
  EXPECT_EQ(channel->fetchScreen(ColorMode::High, &screen), LINK_LOST);
}

}  // namespace
