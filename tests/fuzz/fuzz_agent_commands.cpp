// The agent's command loop fed any bytes as what it reads from the viewer,
// over a screen that changes only in small boxes, so that each input costs
// little and the fuzzer spends its time on the parsing and the session's
// states (the split path of big changes has fuzz_agent_split).
//
// Input: byte 0 configures the platform (see StartAgentForInput; bit 5: a
// second session runs on the same command bytes after the first has ended,
// with the library's state as the first left it), byte 1 is the number n of
// 8-byte screen changes that follow, and the rest is the command stream,
// after which reads fail (the viewer has gone). Before each frame request the
// agent carries out, the next screen change (at most 16 x 16 pixels) is
// painted into the fake frame buffer. After three frame requests the viewer
// goes (the stream ends there).
//
// ReceiveThread runs on this thread against the recording fake platform.
// Checked besides memory safety: each session ends cleanly (stream released
// once, `running` cleared, no memory of the session left but previousFrame),
// every reply is well-formed and answers one frame request, every payload
// decodes whole, and a viewer applying the replies holds the agent's
// previousFrame at the end of each session.
#include <cstdint>
#include <vector>

#include "agent/agent_state.h"
#include "agent/receive_thread.h"
#include "protocol/byte_order.h"
#include "protocol/command_packet.h"
#include "protocol/limits.h"
#include "tests/fuzz/agent_fuzz_support.h"
#include "tests/fuzz/scripted_stream.h"
#include "viewer/core/frame_mirror.h"

namespace {

constexpr int32_t CHANGE_MAX_SIDE = 16;
// Every frame request captures and compares the whole screen whatever it
// shows, the costliest step there is; a few per session reach every state.
constexpr size_t MAX_FRAME_REQUESTS = 3;
constexpr uint8_t CONFIG_SECOND_SESSION = 0x20;

// What the viewer knows of its own commands: where each frame request's body
// starts in the stream, and what the viewer does on its side.
struct ViewerStep {
  enum Kind : uint8_t { Clear, Frame } kind;
  ColorMode mode;
  size_t bodyOffset;
};

// The messages the agent acts on, by the framing alone: bodies of 1 to 32
// bytes are commands, others are dropped; CMD_QUIT ends the session; a
// message cut short by the end of the stream ends it too. The viewer leaves
// after its MAX_FRAME_REQUESTS-th frame request: *sessionBytes is where the
// stream then ends.
std::vector<ViewerStep> viewerSteps(const uint8_t* stream, size_t size, size_t* sessionBytes) {
  std::vector<ViewerStep> steps;
  size_t frames = 0;
  *sessionBytes = size;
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
    if ((code == CMD_GET_FRAME_HIGH || code == CMD_GET_FRAME_LOW) && ++frames == MAX_FRAME_REQUESTS) {
      *sessionBytes = at;
      break;
    }
  }
  return steps;
}

// The viewer's side of one session: its copy goes on from where the last
// session left it, as a viewer's does until it sends CMD_INIT.
void replaySession(const std::vector<ViewerStep>& steps, const std::vector<AgentReply>& replies) {
  FrameMirror& mirror = FuzzMirror();
  size_t next = 0;
  for (const ViewerStep& step : steps) {
    if (step.kind == ViewerStep::Clear) {
      ClearScreenCopy(&mirror);
      continue;
    }
    FuzzCheck(next < replies.size());
    ApplyAgentReply(&mirror, step.mode, replies[next++]);
  }
  FuzzCheck(next == replies.size());
  CheckMirrorHoldsPreviousFrame(mirror);
}

void runSession(const uint8_t* commands, size_t commandBytes, const uint8_t* changes,
                size_t changeCount, size_t* nextChange) {
  size_t sessionBytes = 0;
  const std::vector<ViewerStep> steps = viewerSteps(commands, commandBytes, &sessionBytes);
  ScriptedStream stream(commands, sessionBytes);
  size_t nextStep = 0;
  stream.beforeRead = [&](const uint8_t* at, uint32_t) {
    const size_t offset = static_cast<size_t>(at - commands);
    while (nextStep < steps.size() && steps[nextStep].bodyOffset < offset) ++nextStep;
    if (nextStep < steps.size() && steps[nextStep].bodyOffset == offset &&
        steps[nextStep].kind == ViewerStep::Frame && changeCount > 0) {
      PaintScreenChange(changes + PAINT_OP_BYTES * ((*nextChange)++ % changeCount), CHANGE_MAX_SIDE);
    }
  };
  LibraryState().running = 1;
  ReceiveThread(&stream);
  CheckSessionEndedCleanly(stream);
  replaySession(steps, SplitAgentReplies(stream));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t changeCount = data[1];
  if (size < 2 + changeCount * PAINT_OP_BYTES) return 0;
  const uint8_t* changes = data + 2;
  const uint8_t* commands = changes + changeCount * PAINT_OP_BYTES;
  const size_t commandBytes = size - 2 - changeCount * PAINT_OP_BYTES;

  StartAgentForInput(data[0]);
  ClearScreenCopy(&FuzzMirror());
  size_t nextChange = 0;
  runSession(commands, commandBytes, changes, changeCount, &nextChange);
  if ((data[0] & CONFIG_SECOND_SESSION) != 0) {
    runSession(commands, commandBytes, changes, changeCount, &nextChange);
  }
  EndAgentInput();
  return 0;
}
