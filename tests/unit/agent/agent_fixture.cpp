/*
 * Plays the viewer's side of a session and runs the agent's receive loop over it. Tests queue
 * messages on the first end, call runWorker, which returns when the loop does, and then decode the
 * agent's answers with replies. Library state and the fake platform outlive a single test, so both
 * are reset before and after each one.
 */
#include "tests/unit/agent/agent_fixture.h"

#include "agent/receive_thread.h"
#include "protocol/byte_order.h"
#include "protocol/command_packet.h"
#include "protocol/limits.h"
#include "protocol/message_framing.h"

void AgentFixture::SetUp() {
  ResetAgentState();
  FakePlatformReset();
  pair = CreateMemoryStreamPair();
}

void AgentFixture::TearDown() {
  // Threads are joined first, because they may still use the state that the next two calls reset.
  FakeJoinThreads();
  ResetAgentState();
  FakePlatformReset();
}

void AgentFixture::sendBody(const std::vector<uint8_t>& body) {
  WriteMessage(pair.first, body.data(), static_cast<uint32_t>(body.size()));
}

void AgentFixture::sendCode(uint8_t code) { sendBody({code}); }

void AgentFixture::sendPacket(uint8_t code, uint32_t param, uint32_t data) {
  CommandPacket packet;
  packet.code = code;
  packet.param = param;
  packet.data = data;
  std::vector<uint8_t> body(COMMAND_PACKET_SIZE);
  SerializeCommandPacket(packet, body.data());
  sendBody(body);
}

void AgentFixture::sendPen(uint8_t code, int32_t x, int32_t y) {
  sendPacket(code, 1, PackDevicePoint(x, y));
}

void AgentFixture::closeViewerEnd() { pair.first->Release(); }

void AgentFixture::runWorker() {
  // ReceiveThread called with running at 0 only releases its stream and reads no command.
  LibraryState().running = 1;
  ReceiveThread(pair.second);
}

void AgentFixture::setUpLibrary() { SetUpAgentLibrary(); }

std::vector<FrameReply> AgentFixture::replies() const {
  const std::vector<uint8_t> bytes = MemoryStreamWritten(pair.second);
  std::vector<FrameReply> out;
  size_t at = 0;
  // The length counts header and payload but not its own prefix, so the next reply starts at
  // LENGTH_PREFIX_SIZE + length. A reply that is cut off or shorter than its header ends the walk
  // and is left out.
  while (at + LENGTH_PREFIX_SIZE + FRAME_UPDATE_HEADER_SIZE <= bytes.size()) {
    FrameReply reply;
    reply.length = readU32le(&bytes[at]);
    reply.header = ParseFrameUpdateHeader(&bytes[at + LENGTH_PREFIX_SIZE]);
    const size_t payloadAt = at + LENGTH_PREFIX_SIZE + FRAME_UPDATE_HEADER_SIZE;
    const size_t end = at + LENGTH_PREFIX_SIZE + reply.length;
    if (reply.length < FRAME_UPDATE_HEADER_SIZE || end > bytes.size()) break;
    reply.payload.assign(bytes.begin() + payloadAt, bytes.begin() + end);
    out.push_back(reply);
    at = end;
  }
  return out;
}

std::vector<uint8_t> ScreenBytes(const std::vector<uint16_t>& pixels) {
  std::vector<uint8_t> bytes(2 * pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) writeU16le(&bytes[2 * i], pixels[i]);
  return bytes;
}
