// The agent's command loop fed any bytes as what it reads from the viewer.
//
// Input: byte 0 configures the platform (bit 0: one allocation fails; bit 1:
// which kind, virtual or local; bits 2-4: how many matching allocations
// succeed first), byte 1 is the number n of 8-byte screen changes that
// follow, and the rest is the command stream, after which reads fail (the
// viewer has gone). Before each frame request the agent carries out, the
// next screen change is painted into the fake frame buffer.
//
// ReceiveThread runs on this thread against the recording fake platform.
// Checked besides memory safety: the session ends cleanly (stream released
// once, `running` cleared, no memory of the session left but previousFrame),
// every reply is well-formed and answers one frame request, every payload
// decodes whole, and a viewer applying the replies holds the agent's
// previousFrame at the end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "agent/agent_state.h"
#include "agent/receive_thread.h"
#include "codec/code_stream.h"
#include "protocol/byte_order.h"
#include "protocol/command_packet.h"
#include "protocol/frame_update.h"
#include "protocol/limits.h"
#include "tests/fuzz/scripted_stream.h"
#include "tests/unit/agent/fake_platform.h"
#include "viewer/core/frame_mirror.h"

namespace {

constexpr size_t PAINT_OP_BYTES = 8;

void check(bool condition) {
  if (!condition) std::abort();
}

// What the viewer knows of its own commands: where each frame request's body
// starts in the stream, and what the viewer does on its side.
struct ViewerStep {
  enum Kind : uint8_t { Clear, Frame } kind;
  ColorMode mode;
  size_t bodyOffset;
};

// The messages the agent acts on, by the framing alone: bodies of 1 to 32
// bytes are commands, others are dropped; CMD_QUIT ends the session; a
// message cut short by the end of the stream ends it too.
std::vector<ViewerStep> viewerSteps(const uint8_t* stream, size_t size) {
  std::vector<ViewerStep> steps;
  size_t at = 0;
  while (size - at >= LENGTH_PREFIX_SIZE) {
    const uint32_t length = readU32le(stream + at);
    at += LENGTH_PREFIX_SIZE;
    if (length > size - at) break;
    const size_t body = at;
    at += length;
    if (length == 0 || length > COMMAND_BUFFER_SIZE) continue;
    const uint8_t code = stream[body];
    if (code == CMD_INIT || code == CMD_RESET_FRAME) steps.push_back({ViewerStep::Clear, ColorMode::High, body});
    if (code == CMD_GET_FRAME_HIGH) steps.push_back({ViewerStep::Frame, ColorMode::High, body});
    if (code == CMD_GET_FRAME_LOW) steps.push_back({ViewerStep::Frame, ColorMode::Low, body});
    if (code == CMD_QUIT) break;
  }
  return steps;
}

uint32_t nextNoise(uint32_t* state) {
  *state ^= *state << 13;
  *state ^= *state >> 17;
  *state ^= *state << 5;
  return *state;
}

// kind bit 7: the whole screen; bits 0-1: solid, noise, one pixel, stripes.
void paint(const uint8_t* op) {
  const bool whole = (op[0] & 0x80) != 0;
  const int32_t x0 = whole ? 0 : op[1] % SCREEN_WIDTH;
  const int32_t y0 = whole ? 0 : readU16le(op + 2) % SCREEN_HEIGHT;
  const int32_t w = whole ? SCREEN_WIDTH : op[4] + 1;
  const int32_t h = whole ? SCREEN_HEIGHT : op[5] + 1;
  const uint16_t value = readU16le(op + 6);
  uint32_t noise = value | 0x10000u;
  const int kind = op[0] & 3;
  for (int32_t y = y0; y < y0 + h && y < SCREEN_HEIGHT; ++y) {
    for (int32_t x = x0; x < x0 + w && x < SCREEN_WIDTH; ++x) {
      uint16_t pixel = value;
      if (kind == 1) pixel = static_cast<uint16_t>(nextNoise(&noise));
      if (kind == 2 && (x != x0 || y != y0)) continue;
      if (kind == 3) pixel = (x & 1) != 0 ? value : static_cast<uint16_t>(~value);
      FakeSetPixel(x, y, pixel);
    }
  }
}

void configurePlatform(uint8_t config) {
  if ((config & 1) == 0) return;
  AllocationFailure failure;
  failure.kind = (config & 2) != 0 ? AllocationKind::Virtual : AllocationKind::Local;
  failure.skip = (config >> 2) & 7;
  failure.times = 1;
  FakeFailAllocations(failure);
}

struct Reply {
  uint32_t length;
  FrameUpdateHeader header;
  const uint8_t* body;
};

// Every write of the agent is part of a reply: length, header, payload.
std::vector<Reply> splitReplies(const ScriptedStream& stream) {
  std::vector<Reply> replies;
  const std::vector<uint8_t>& bytes = stream.written;
  check(stream.writeSizes.size() % 3 == 0);
  size_t at = 0;
  for (size_t i = 0; i < stream.writeSizes.size(); i += 3) {
    check(stream.writeSizes[i] == LENGTH_PREFIX_SIZE);
    check(stream.writeSizes[i + 1] == FRAME_UPDATE_HEADER_SIZE);
    const uint32_t length = readU32le(bytes.data() + at);
    check(stream.writeSizes[i + 2] == length - FRAME_UPDATE_HEADER_SIZE);
    check(length >= FRAME_UPDATE_HEADER_SIZE && length <= RECEIVE_LIMIT);
    const uint8_t* body = bytes.data() + at + LENGTH_PREFIX_SIZE;
    const FrameUpdateHeader header = ParseFrameUpdateHeader(body);
    if (length == FRAME_UPDATE_HEADER_SIZE) {
      check(header.left == -1 && header.right == -1 && header.top == -1 && header.bottom == -1);
    } else {
      check(IsValidChangedRect(header));
    }
    replies.push_back({length, header, body});
    at += LENGTH_PREFIX_SIZE + length;
  }
  check(at == bytes.size());
  return replies;
}

FrameMirror& mirror() {
  static FrameMirror* instance = [] {
    auto* m = new FrameMirror;
    if (CreateFrameMirror(m) != 1) std::abort();
    return m;
  }();
  return *instance;
}

void checkMirror(const std::vector<ViewerStep>& steps, const std::vector<Reply>& replies) {
  FrameMirror& m = mirror();
  ClearScreenCopy(&m);
  size_t next = 0;
  for (const ViewerStep& step : steps) {
    if (step.kind == ViewerStep::Clear) {
      ClearScreenCopy(&m);
      continue;
    }
    check(next < replies.size());
    const Reply& reply = replies[next++];
    const FrameReplyResult result = ApplyFrameReply(&m, step.mode, reply.body, reply.length);
    check(result.outcome == (reply.length > FRAME_UPDATE_HEADER_SIZE ? FRAME_APPLIED : FRAME_UNCHANGED));
    if (result.outcome == FRAME_APPLIED) check(result.decodeResult == LZW_OK);
  }
  check(next == replies.size());
  const AgentState& state = LibraryState();
  if (state.previousFrame != nullptr) {
    check(std::memcmp(m.screenCopy, state.previousFrame, SCREEN_BYTES) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t paintOps = data[1];
  if (size < 2 + paintOps * PAINT_OP_BYTES) return 0;
  const uint8_t* ops = data + 2;
  const uint8_t* commands = ops + paintOps * PAINT_OP_BYTES;
  const size_t commandBytes = size - 2 - paintOps * PAINT_OP_BYTES;

  ResetAgentState();
  FakePlatformReset();
  configurePlatform(data[0]);
  SetUpAgentLibrary();
  AgentState& state = LibraryState();
  state.running = 1;

  const std::vector<ViewerStep> steps = viewerSteps(commands, commandBytes);
  ScriptedStream stream(commands, commandBytes);
  size_t nextStep = 0;
  size_t nextOp = 0;
  stream.beforeRead = [&](const uint8_t* at, uint32_t) {
    const size_t offset = static_cast<size_t>(at - commands);
    while (nextStep < steps.size() && steps[nextStep].bodyOffset < offset) ++nextStep;
    if (nextStep < steps.size() && steps[nextStep].bodyOffset == offset &&
        steps[nextStep].kind == ViewerStep::Frame && paintOps > 0) {
      paint(ops + PAINT_OP_BYTES * (nextOp++ % paintOps));
    }
  };

  ReceiveThread(&stream);

  check(stream.releases() == 1);
  check(state.running == 0);
  check(FakeBadReleases() == 0);
  check(FakeLiveAllocations(AllocationKind::Local) == 0);
  const int32_t kept = (state.colorTable != nullptr ? 1 : 0) + (state.previousFrame != nullptr ? 1 : 0);
  check(FakeLiveAllocations(AllocationKind::Virtual) == kept);
  checkMirror(steps, splitReplies(stream));
  return 0;
}
