#include "tests/integration/fake_handheld.h"

#include <chrono>

#include "agent/lzw_encoder.h"
#include "codec/codec_image.h"
#include "protocol/byte_order.h"
#include "protocol/command_packet.h"
#include "protocol/frame_update.h"
#include "tests/support/memory_stream.h"

namespace {

// A reply that changes the top-left pixel pair, a valid frame update every time.
std::vector<uint8_t> changingReply() {
  uint8_t rows[4] = {0x1F, 0x00, 0x1F, 0x00};  // two blue pixels, XOR-coded against black
  CodecImage image{0, 4, 1, 8, rows};
  // 64 bytes are room enough for this tiny image; the stream is cut to the encoder's real length
  // afterwards, so that no padding is sent.
  std::vector<uint8_t> stream(64);
  LzwEncode(image, CodeFlavour::High, stream.data(), static_cast<uint32_t>(stream.size()));
  stream.resize(static_cast<size_t>(image.streamSize));
  FrameUpdateHeader rect;
  rect.left = 0;
  // The edges are inclusive: 0 to 1 is two pixels wide, and top and bottom 0 is one row.
  rect.right = 1;
  rect.top = 0;
  rect.bottom = 0;
  std::vector<uint8_t> header(FRAME_UPDATE_HEADER_SIZE);
  SerializeFrameUpdateHeader(rect, header.data());
  return FramedMessage(header, stream);
}

}  // namespace

FakeHandheld::FakeHandheld(Misbehaviour misbehaviour) : misbehaviour_(misbehaviour) {
  RapiServerConfig config;
  // Port 0 lets the system pick a free port, which address() reads back from the server.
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

FakeHandheld::~FakeHandheld() {
  // The order matters: stopping the server first means no session is added while the lists are
  // walked. Shutting the sockets down wakes threads blocked in a receive, and the sockets are
  // closed only after the joins, so no thread uses a descriptor that has been freed. serve never
  // takes the mutex, so joining while holding it can't deadlock.
  RapiServerStop(server_);
  std::lock_guard<std::mutex> lock(mutex_);
  for (SocketHandle socket : sockets_) SocketShutdown(socket);
  for (std::thread& session : sessions_) session.join();
  for (SocketHandle socket : sockets_) SocketClose(socket);
}

std::string FakeHandheld::address() const {
  return "127.0.0.1:" + std::to_string(RapiServerPort(server_));
}

size_t FakeHandheld::sessions() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ended sessions stay in the list, so this counts all that were ever started.
  return sessions_.size();
}

void FakeHandheld::serve(SocketHandle socket) {
  uint8_t prefix[4];
  // A request is a 4-byte little-endian length and then that many bytes, the first being the
  // command. The loop ends when the client closes or the destructor shuts the socket down.
  while (SocketReceiveAll(socket, prefix, sizeof prefix)) {
    std::vector<uint8_t> body(readU32le(prefix));
    if (!body.empty() && !SocketReceiveAll(socket, body.data(), body.size())) return;
    // Other commands are read in full and left unanswered, which keeps the stream in step for the
    // next request.
    if (body.empty() || body[0] != CMD_GET_FRAME_HIGH) continue;
    if (misbehaviour_ == Misbehaviour::StallAfterLength) {
      // Promises 1000 bytes and sends none; the connection stays open, so the client is left
      // waiting for the body.
      writeU32le(prefix, 1000);
      SocketSendAll(socket, prefix, sizeof prefix);
    } else if (misbehaviour_ == Misbehaviour::NeverStill) {
      const std::vector<uint8_t> reply = changingReply();
      SocketSendAll(socket, reply.data(), reply.size());
    } else if (misbehaviour_ == Misbehaviour::EmptyReply) {
      writeU32le(prefix, 0);
      SocketSendAll(socket, prefix, sizeof prefix);
    } else if (misbehaviour_ == Misbehaviour::Trickle) {
      // An unchanged screen's reply, a byte a second: every receive gets something.
      std::vector<uint8_t> reply(4 + FRAME_UPDATE_HEADER_SIZE, 0xFF);
      // The length replaces the first four 0xFF bytes; the header after it stays all 0xFF.
      writeU32le(reply.data(), FRAME_UPDATE_HEADER_SIZE);
      for (uint8_t byte : reply) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // A failed send means the client has gone or the destructor has shut the socket, so the
        // rest isn't waited out.
        if (!SocketSendAll(socket, &byte, 1)) return;
      }
    } else if (misbehaviour_ == Misbehaviour::ShortReply) {
      // The framing is right, length 5 and five bytes after it; it is the message inside that is
      // too short.
      const uint8_t reply[9] = {5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
      SocketSendAll(socket, reply, sizeof reply);
    }
  }
}

