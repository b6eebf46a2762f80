// The agent's answers to frame requests over screens that change in big
// ways (whole-screen noise, wide stripes, boxes of any size), where a reply
// no longer fits the receive limit and the agent sends part of the box.
//
// Input: byte 0 configures the platform (see StartAgentForInput), then steps
// of 9 bytes: step[0] bit 0 the colour mode of its requests (High, Low), bit
// 1 a CMD_RESET_FRAME first, bits 2-3 how many more requests follow without a
// change (bits 4-7 unused); at most six steps; step[1..8] one screen change painted before its first request. The
// session starts with CMD_INIT; after the last step the requests go on in
// the last mode, the screen still, until a reply says nothing changed.
//
// ReceiveThread runs on this thread against the recording fake platform.
// Checked besides memory safety: every reply is well-formed, within the
// receive limit and decodes whole; the viewer's copy holds the agent's
// previousFrame; the session ends cleanly; and, when no allocation was made
// to fail, a still screen is delivered whole within a bounded number of
// requests, the viewer's copy then equal to the true screen.
#include <cstdint>
#include <vector>

#include "agent/agent_state.h"
#include "agent/color_table.h"
#include "agent/receive_thread.h"
#include "protocol/byte_order.h"
#include "protocol/command_packet.h"
#include "protocol/limits.h"
#include "tests/fuzz/agent_fuzz_support.h"
#include "tests/fuzz/scripted_stream.h"
#include "tests/unit/agent/fake_platform.h"
#include "viewer/core/frame_mirror.h"

namespace {

constexpr size_t STEP_BYTES = 1 + PAINT_OP_BYTES;
// Each step codes up to a few whole screens: a handful per input keeps the
// target at tens of inputs a second.
constexpr size_t MAX_STEPS = 6;
// Requests a still screen may take to arrive whole: a noise screen codes to
// a little more than its 153 600 bytes, so two or three parts at most.
constexpr int32_t SETTLE_REQUESTS = 8;

struct Request {
  ColorMode mode;
  const uint8_t* change;  // painted before the request, or nullptr
  bool resetFirst;        // CMD_RESET_FRAME before it: the viewer clears its copy too
};

struct Script {
  std::vector<uint8_t> bytes;    // the command stream
  std::vector<size_t> frameAt;   // offsets of the frame requests' bodies
  std::vector<Request> requests;
};

void appendCommand(Script* script, uint8_t code) {
  uint8_t message[LENGTH_PREFIX_SIZE + COMMAND_PACKET_SIZE];
  writeU32le(message, COMMAND_PACKET_SIZE);
  SerializeCommandPacket({code, 0, 0}, message + LENGTH_PREFIX_SIZE);
  if (code == CMD_GET_FRAME_HIGH || code == CMD_GET_FRAME_LOW) {
    script->frameAt.push_back(script->bytes.size() + LENGTH_PREFIX_SIZE);
  }
  script->bytes.insert(script->bytes.end(), message, message + sizeof message);
}

void appendRequest(Script* script, ColorMode mode, const uint8_t* change, bool resetFirst) {
  if (resetFirst) appendCommand(script, CMD_RESET_FRAME);
  appendCommand(script, mode == ColorMode::High ? CMD_GET_FRAME_HIGH : CMD_GET_FRAME_LOW);
  script->requests.push_back({mode, change, resetFirst});
}

Script scriptFor(const uint8_t* steps, size_t stepCount) {
  Script script;
  appendCommand(&script, CMD_INIT);
  ColorMode mode = ColorMode::High;
  for (size_t i = 0; i < stepCount; ++i) {
    const uint8_t* step = steps + STEP_BYTES * i;
    mode = (step[0] & 1) != 0 ? ColorMode::Low : ColorMode::High;
    appendRequest(&script, mode, step + 1, (step[0] & 2) != 0);
    for (int32_t more = (step[0] >> 2) & 3; more > 0; --more) appendRequest(&script, mode, nullptr, false);
  }
  for (int32_t i = 0; i < SETTLE_REQUESTS; ++i) appendRequest(&script, mode, nullptr, false);
  return script;
}

bool mirrorShowsScreen(const FrameMirror& mirror, ColorMode mode) {
  for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int32_t x = 0; x < SCREEN_WIDTH; ++x) {
      const uint16_t pixel = FakePixel(x, y);
      if (mode == ColorMode::High) {
        if (readU16le(mirror.screenCopy + 2 * (SCREEN_WIDTH * y + x)) != pixel) return false;
      } else {
        const uint8_t packed = mirror.screenCopy[(SCREEN_WIDTH / 2) * y + x / 2];
        if ((x % 2 == 0 ? packed >> 4 : packed & 15) != ColorIndexFor(pixel)) return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + STEP_BYTES) return 0;
  size_t stepCount = (size - 1) / STEP_BYTES;
  if (stepCount > MAX_STEPS) stepCount = MAX_STEPS;
  const Script script = scriptFor(data + 1, stepCount);

  StartAgentForInput(data[0]);
  ScriptedStream stream(script.bytes.data(), script.bytes.size());
  size_t nextRequest = 0;
  stream.beforeRead = [&](const uint8_t* at, uint32_t) {
    const size_t offset = static_cast<size_t>(at - script.bytes.data());
    if (nextRequest < script.frameAt.size() && script.frameAt[nextRequest] == offset) {
      const uint8_t* change = script.requests[nextRequest++].change;
      if (change != nullptr) PaintScreenChange(change, SCREEN_HEIGHT);
    }
  };
  ReceiveThread(&stream);
  CheckSessionEndedCleanly(stream);

  const std::vector<AgentReply> replies = SplitAgentReplies(stream);
  FuzzCheck(replies.size() == script.requests.size());
  FrameMirror& mirror = FuzzMirror();
  ClearScreenCopy(&mirror);
  for (size_t i = 0; i < replies.size(); ++i) {
    if (script.requests[i].resetFirst) ClearScreenCopy(&mirror);
    ApplyAgentReply(&mirror, script.requests[i].mode, replies[i]);
  }
  CheckMirrorHoldsPreviousFrame(mirror);
  const bool allocationsHold = (data[0] & 1) == 0;
  if (allocationsHold) {
    FuzzCheck(replies.back().length == FRAME_UPDATE_HEADER_SIZE);
    FuzzCheck(mirrorShowsScreen(mirror, script.requests.back().mode));
  }
  EndAgentInput();
  return 0;
}
