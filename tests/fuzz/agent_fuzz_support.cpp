/*
 * Sets up the agent on a fake platform for one fuzz input, changes its screen, and checks what it
 * wrote and left behind. A target calls StartAgentForInput, runs its sessions, then checks the end
 * state, splits the recorded writes into replies and applies them in order to the shared mirror.
 * EndAgentInput comes last, because the checks read the library state and platform counts that it
 * resets.
 */
#include "tests/fuzz/agent_fuzz_support.h"

#include <cstring>

#include "agent/agent_memory.h"
#include "agent/agent_state.h"
#include "agent/color_table.h"
#include "agent/panel_layout.h"
#include "codec/code_stream.h"
#include "protocol/byte_order.h"
#include "protocol/limits.h"
#include "tests/unit/agent/fake_platform.h"

namespace {

// A xorshift step: a state of 0 would stay 0 for good, while any other state never reaches 0.
uint32_t nextNoise(uint32_t* state) {
  *state ^= *state << 13;
  *state ^= *state >> 17;
  *state ^= *state << 5;
  return *state;
}

void configurePlatform(uint8_t config) {
  if ((config & 1) == 0) return;
  AllocationFailure failure;
  failure.kind = (config & 2) != 0 ? AllocationKind::Virtual : AllocationKind::Local;
  // Config 13 is binary 01101: bit 1 is clear, so local allocations are meant, and the skip is 3,
  // so the fourth of them fails.
  failure.skip = (config >> 2) & 7;
  failure.times = 1;
  FakeFailAllocations(failure);
}

// Built on the first call in ordinary vector memory, so it neither uses up a failure cue nor shows
// in the fake platform's allocation counts.
const std::vector<uint8_t>& builtColorTable() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> built(COLOR_TABLE_BYTES);
    BuildColorTable(built.data());
    return built;
  }();
  return table;
}

}  // namespace

void StartAgentForInput(uint8_t config) {
  ResetAgentState();
  FakePlatformReset();
  configurePlatform(config);
  // The library's attach, in its order: the colour table's allocation is the
  // first the agent makes, so the failure cues meet it as they would.
  AgentState& state = LibraryState();
  state.colorTable = AgentAllocate(COLOR_TABLE_BYTES);
  // The failure cue can leave this null; the session then starts without a table.
  if (state.colorTable != nullptr) {
    std::memcpy(state.colorTable, builtColorTable().data(), COLOR_TABLE_BYTES);
  }
  CheckPanelLayout(GXGetDisplayProperties(), &state.panel);
  state.frameBuffer = static_cast<uint8_t*>(GXBeginDraw());
  GXEndDraw();
  state.running = 1;
}

void EndAgentInput() {
  ResetAgentState();
  FakePlatformReset();
}

void PaintScreenChange(const uint8_t* op, int32_t maxSide) {
  const bool whole = (op[0] & 0x80) != 0 && maxSide >= SCREEN_HEIGHT;
  const int32_t x0 = whole ? 0 : op[1] % SCREEN_WIDTH;
  const int32_t y0 = whole ? 0 : readU16le(op + 2) % SCREEN_HEIGHT;
  int32_t w = whole ? SCREEN_WIDTH : op[4] + 1;
  int32_t h = whole ? SCREEN_HEIGHT : op[5] + 1;
  // Wraps the side into 1 to maxSide rather than clamping it, so sizes stay varied: 40 with a
  // limit of 16 becomes 39 % 16 + 1 = 8. maxSide must be at least 1.
  if (w > maxSide) w = (w - 1) % maxSide + 1;
  if (h > maxSide) h = (h - 1) % maxSide + 1;
  const uint16_t value = readU16le(op + 6);
  // The extra bit keeps the noise state from being 0 when the colour is 0.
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

// The replies' body pointers point into stream.written, so the stream must outlive them and not be
// written to meanwhile.
std::vector<AgentReply> SplitAgentReplies(const ScriptedStream& stream) {
  std::vector<AgentReply> replies;
  const std::vector<uint8_t>& bytes = stream.written;
  FuzzCheck(stream.writeSizes.size() % 3 == 0);
  size_t at = 0;
  for (size_t i = 0; i < stream.writeSizes.size(); i += 3) {
    FuzzCheck(stream.writeSizes[i] == LENGTH_PREFIX_SIZE);
    FuzzCheck(stream.writeSizes[i + 1] == FRAME_UPDATE_HEADER_SIZE);
    const uint32_t length = readU32le(bytes.data() + at);
    // The lower bound has to hold before the header size is subtracted below, or the unsigned
    // result would wrap round.
    FuzzCheck(length >= FRAME_UPDATE_HEADER_SIZE && length <= RECEIVE_LIMIT);
    FuzzCheck(stream.writeSizes[i + 2] == length - FRAME_UPDATE_HEADER_SIZE);
    const uint8_t* body = bytes.data() + at + LENGTH_PREFIX_SIZE;
    const FrameUpdateHeader header = ParseFrameUpdateHeader(body);
    if (length == FRAME_UPDATE_HEADER_SIZE) {
      FuzzCheck(header.left == -1 && header.right == -1 && header.top == -1 && header.bottom == -1);
    } else {
      FuzzCheck(IsValidChangedRect(header));
    }
    replies.push_back({length, header, body});
    at += LENGTH_PREFIX_SIZE + length;
  }
  FuzzCheck(at == bytes.size());
  return replies;
}

void ApplyAgentReply(FrameMirror* mirror, ColorMode mode, const AgentReply& reply) {
  const FrameReplyResult result = ApplyFrameReply(mirror, mode, reply.body, reply.length);
  FuzzCheck(result.outcome ==
            (reply.length > FRAME_UPDATE_HEADER_SIZE ? FRAME_APPLIED : FRAME_UNCHANGED));
  if (result.outcome == FRAME_APPLIED) FuzzCheck(result.decodeResult == LZW_OK);
}

// Never deleted, and its picture carries over from one input to the next, so a target clears it
// before its first reply.
FrameMirror& FuzzMirror() {
  static FrameMirror* instance = [] {
    auto* made = new FrameMirror;
    FuzzCheck(CreateFrameMirror(made) == 1);
    return made;
  }();
  return *instance;
}

void CheckSessionEndedCleanly(const ScriptedStream& stream) {
  const AgentState& state = LibraryState();
  FuzzCheck(stream.releases() == 1);
  FuzzCheck(state.running == 0);
  FuzzCheck(FakeBadReleases() == 0);
  FuzzCheck(FakeLiveAllocations(AllocationKind::Local) == 0);
  // A failed allocation leaves its pointer null and lowers the expected count: with a colour table
  // but no previous frame, exactly one virtual block may be live.
  const int32_t kept = (state.colorTable != nullptr ? 1 : 0) + (state.previousFrame != nullptr ? 1 : 0);
  FuzzCheck(FakeLiveAllocations(AllocationKind::Virtual) == kept);
}

void CheckMirrorHoldsPreviousFrame(const FrameMirror& mirror) {
  const AgentState& state = LibraryState();
  if (state.previousFrame != nullptr) {
    // Compares the whole buffer in either colour mode, so the bytes beyond a low-colour frame,
    // which packs two pixels into one, must agree too.
    FuzzCheck(std::memcmp(mirror.screenCopy, state.previousFrame, SCREEN_BYTES) == 0);
  }
}
