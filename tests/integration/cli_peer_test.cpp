// kestrane-cli against handhelds that misbehave: peers of our own that accept
// the session and then stay silent, stall after a reply's length or send a
// reply no agent sends; a real host stopped with SIGSTOP; and a photo that
// takes more than one reply.
#include <gtest/gtest.h>
#include <png.h>

#include <csignal>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "agent/lzw_encoder.h"
#include "codec/codec_image.h"
#include "protocol/byte_order.h"
#include "protocol/frame_update.h"
#include "protocol/command_packet.h"
#include "rapi/rapi_server.h"
#include "tests/integration/cli_test_support.h"
#include "tests/support/memory_stream.h"

namespace {

enum class Misbehaviour { Silent, StallAfterLength, ShortReply, EmptyReply, NeverStill };

// A reply that changes the top-left pixel pair, a valid frame update every time.
std::vector<uint8_t> changingReply() {
  uint8_t rows[4] = {0x1F, 0x00, 0x1F, 0x00};  // two blue pixels, XOR-coded against black
  CodecImage image{0, 4, 1, 8, rows};
  std::vector<uint8_t> stream(64);
  LzwEncode(image, CodeFlavour::High, stream.data(), static_cast<uint32_t>(stream.size()));
  stream.resize(static_cast<size_t>(image.streamSize));
  FrameUpdateHeader rect;
  rect.left = 0;
  rect.right = 1;
  rect.top = 0;
  rect.bottom = 0;
  std::vector<uint8_t> header(FRAME_UPDATE_HEADER_SIZE);
  SerializeFrameUpdateHeader(rect, header.data());
  return FramedMessage(header, stream);
}

// A handheld whose agent answers frame requests wrongly.
class FakeHandheld {
 public:
  explicit FakeHandheld(Misbehaviour misbehaviour) : misbehaviour_(misbehaviour) {
    RapiServerConfig config;
    config.port = 0;
    RapiServerHandlers handlers;
    handlers.prepareInvoke = [](const RapiRequest&) { return 0; };
    handlers.startSession = [this](SocketHandle socket) {
      std::lock_guard<std::mutex> lock(mutex_);
      sockets_.push_back(socket);
      sessions_.emplace_back([this, socket] { serve(socket); });
    };
    handlers.query = [](uint16_t, std::vector<uint8_t>* payload) {
      payload->clear();
      return 0;
    };
    std::string error;
    server_ = RapiServerStart(config, handlers, &error);
  }
  ~FakeHandheld() {
    RapiServerStop(server_);
    std::lock_guard<std::mutex> lock(mutex_);
    for (SocketHandle socket : sockets_) SocketShutdown(socket);
    for (std::thread& session : sessions_) session.join();
    for (SocketHandle socket : sockets_) SocketClose(socket);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(RapiServerPort(server_)); }

 private:
  void serve(SocketHandle socket) {
    uint8_t prefix[4];
    while (SocketReceiveAll(socket, prefix, sizeof prefix)) {
      std::vector<uint8_t> body(readU32le(prefix));
      if (!body.empty() && !SocketReceiveAll(socket, body.data(), body.size())) return;
      if (body.empty() || body[0] != CMD_GET_FRAME_HIGH) continue;
      if (misbehaviour_ == Misbehaviour::StallAfterLength) {
        writeU32le(prefix, 1000);
        SocketSendAll(socket, prefix, sizeof prefix);
      } else if (misbehaviour_ == Misbehaviour::NeverStill) {
        const std::vector<uint8_t> reply = changingReply();
        SocketSendAll(socket, reply.data(), reply.size());
      } else if (misbehaviour_ == Misbehaviour::EmptyReply) {
        writeU32le(prefix, 0);
        SocketSendAll(socket, prefix, sizeof prefix);
      } else if (misbehaviour_ == Misbehaviour::ShortReply) {
        const uint8_t reply[9] = {5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        SocketSendAll(socket, reply, sizeof reply);
      }
    }
  }

  Misbehaviour misbehaviour_;
  RapiServer* server_ = nullptr;
  std::mutex mutex_;
  std::vector<SocketHandle> sockets_;
  std::vector<std::thread> sessions_;
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

TEST(CliPeers, EveryReadIsBoundedByTheTimeout) {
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

TEST(CliPeers, AReplyShorterThanAFrameHeaderIsAnError) {
  FakeHandheld peer(Misbehaviour::ShortReply);
  const std::string scratch = MakeScratch();
  const CliRun run = RunCliAt({"screenshot", scratch + "/short.png"}, peer.address(), 15000);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(contains(run.output, "a frame reply of 5 bytes, which no agent sends")) << run.output;
  EXPECT_TRUE(ReadBytes(scratch + "/short.png").empty());
  const CliRun watched = RunCliAt({"watch", "--frames", "1"}, peer.address(), 15000);
  EXPECT_TRUE(contains(watched.output, "frame 1: a reply of 5 bytes, shorter than a frame header"))
      << watched.output;
  FakeHandheld empty(Misbehaviour::EmptyReply);
  const CliRun nothing = RunCliAt({"watch", "--frames", "1"}, empty.address(), 15000);
  EXPECT_TRUE(contains(nothing.output, "frame 1: a reply of 0 bytes, shorter than a frame header"))
      << nothing.output;
  RemoveScratch(scratch);
}

TEST(CliPeers, AScreenThatNeverSettlesEndsTheScreenshotWithAnError) {
  FakeHandheld peer(Misbehaviour::NeverStill);
  const std::string scratch = MakeScratch();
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
  std::thread cli([&] {
    run = RunCli({"screenshot", scratch + "/a.png", "pause", "1500", "screenshot",
                  scratch + "/b.png", "--timeout", "1000"},
                 host, 15000);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  kill(host.pid, SIGSTOP);
  cli.join();
  kill(host.pid, SIGCONT);
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_TRUE(contains(run.output, "screenshot: the link to the handheld broke")) << run.output;
  EXPECT_LT(run.elapsedMs, 5000);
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
  std::mt19937 random(7);
  for (uint8_t& value : noise) value = static_cast<uint8_t>(random());
  png_image png;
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
  PointClientAtHost(host);
  const CliRun run = RunCli({"screenshot", scratch + "/shot.png"}, host);
  ASSERT_EQ(run.status, 0) << run.output;
  int32_t width = 0, height = 0;
  EXPECT_EQ(ReadPngRgb(scratch + "/shot.png", &width, &height), ExpectedHighRgb(TrueScreen()));
  EXPECT_EQ(StopHost(&host), 0);
  RemoveScratch(scratch);
}
