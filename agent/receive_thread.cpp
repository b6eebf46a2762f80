#include "agent/receive_thread.h"

#include <cstring>

#include "agent/agent_memory.h"
#include "agent/agent_state.h"
#include "agent/screen_encoder.h"
#include "protocol/command_packet.h"
#include "protocol/limits.h"
#include "protocol/message_framing.h"

namespace {

int32_t clampTo(int32_t value, int32_t last) {
  return value < 0 ? 0 : (value > last ? last : value);
}

// x and y are read as signed 16-bit values and kept on the screen: a point
// just off an edge (x = -3 arrives as 0xFFFD) must not wrap to the far side.
void injectPen(DWORD flags, const uint8_t* body) {
  const CommandPacket packet = ParseCommandPacket(body);
  const int32_t x = clampTo(static_cast<int16_t>(packet.data & 0xFFFFu), SCREEN_WIDTH - 1);
  const int32_t y = clampTo(static_cast<int16_t>(packet.data >> 16), SCREEN_HEIGHT - 1);
  mouse_event(flags, static_cast<DWORD>(x) * PEN_SCALE_X, static_cast<DWORD>(y) * PEN_SCALE_Y, 0, 0);
}

// The key code is the low byte of `param`, the scan code the low byte of `data`.
void injectKey(DWORD flags, const uint8_t* body) {
  const CommandPacket packet = ParseCommandPacket(body);
  keybd_event(static_cast<uint8_t>(packet.param), static_cast<uint8_t>(packet.data), flags, 0);
}

CommandOutcome initFrame(IRAPIStream*, const uint8_t*) {
  AgentState& state = LibraryState();
  // A buffer left by a session that ended on a broken read is reused, so
  // nothing is lost however sessions end.
  if (state.previousFrame == nullptr) state.previousFrame = AgentAllocate(SCREEN_BYTES);
  if (state.previousFrame != nullptr) std::memset(state.previousFrame, 0, SCREEN_BYTES);
  state.splitResumeRow = -1;
  return CommandOutcome::Continue;
}

CommandOutcome frameHigh(IRAPIStream* stream, const uint8_t*) {
  SendFrameUpdate(stream, ColorMode::High);
  return CommandOutcome::Continue;
}

CommandOutcome frameLow(IRAPIStream* stream, const uint8_t*) {
  SendFrameUpdate(stream, ColorMode::Low);
  return CommandOutcome::Continue;
}

CommandOutcome penDown(IRAPIStream*, const uint8_t* body) {
  injectPen(PEN_DOWN_FLAGS, body);
  return CommandOutcome::Continue;
}

CommandOutcome penUp(IRAPIStream*, const uint8_t* body) {
  injectPen(PEN_UP_FLAGS, body);
  return CommandOutcome::Continue;
}

CommandOutcome keyDown(IRAPIStream*, const uint8_t* body) {
  injectKey(0, body);
  return CommandOutcome::Continue;
}

CommandOutcome keyUp(IRAPIStream*, const uint8_t* body) {
  injectKey(KEYEVENTF_KEYUP, body);
  return CommandOutcome::Continue;
}

CommandOutcome quit(IRAPIStream*, const uint8_t*) {
  AgentState& state = LibraryState();
  AgentRelease(state.previousFrame);
  state.previousFrame = nullptr;
  return CommandOutcome::EndSession;
}

CommandOutcome resetFrame(IRAPIStream*, const uint8_t*) {
  AgentState& state = LibraryState();
  if (state.previousFrame != nullptr) std::memset(state.previousFrame, 0, SCREEN_BYTES);
  // The whole screen is owed now: the next reply starts at the top, not
  // where a reply cut short before the reset would have gone on.
  state.splitResumeRow = -1;
  return CommandOutcome::Continue;
}

CommandOutcome doubleClick(IRAPIStream*, const uint8_t* body) {
  injectPen(PEN_DOWN_FLAGS, body);
  injectPen(PEN_UP_FLAGS, body);
  injectPen(PEN_DOWN_FLAGS, body);
  injectPen(PEN_UP_FLAGS, body);
  return CommandOutcome::Continue;
}

struct CommandEntry {
  uint32_t bodyBytes;  // bytes of the body the command reads
  CommandOutcome (*carryOut)(IRAPIStream* stream, const uint8_t* body);
};

// Indexed by the command code; codes outside 1 to 11 do nothing.
constexpr CommandEntry COMMAND_TABLE[] = {
    {0, nullptr},                        // 0: not a command
    {1, initFrame},                      // CMD_INIT
    {1, frameHigh},                      // CMD_GET_FRAME_HIGH
    {1, frameLow},                       // CMD_GET_FRAME_LOW
    {COMMAND_PACKET_SIZE, penDown},      // CMD_MOUSE_DOWN
    {COMMAND_PACKET_SIZE, penUp},        // CMD_MOUSE_UP
    {COMMAND_PACKET_SIZE, keyDown},      // CMD_KEY_DOWN
    {COMMAND_PACKET_SIZE, keyUp},        // CMD_KEY_UP
    {COMMAND_PACKET_SIZE, penDown},      // CMD_MOUSE_MOVE: a drag is a run of downs
    {1, quit},                           // CMD_QUIT
    {1, resetFrame},                     // CMD_RESET_FRAME
    {COMMAND_PACKET_SIZE, doubleClick},  // CMD_DOUBLE_CLICK
};
constexpr uint32_t COMMAND_TABLE_SIZE = sizeof(COMMAND_TABLE) / sizeof(COMMAND_TABLE[0]);

void endSession(IRAPIStream* stream) {
  LibraryState().splitResumeRow = -1;
  // The stream goes first: once `running` reads 0 the export may return and
  // the session's stream be torn down.
  stream->Release();
  InterlockedExchange(&LibraryState().running, 0);
}

}  // namespace

CommandOutcome CarryOutCommand(IRAPIStream* stream, const uint8_t* body, uint32_t length) {
  if (length == 0 || body[0] >= COMMAND_TABLE_SIZE) return CommandOutcome::Continue;
  const CommandEntry& entry = COMMAND_TABLE[body[0]];
  if (entry.carryOut == nullptr || length < entry.bodyBytes) return CommandOutcome::Continue;
  return entry.carryOut(stream, body);
}

DWORD PLATFORM_CALL ReceiveThread(LPVOID parameter) {
  auto* stream = static_cast<IRAPIStream*>(parameter);
  AgentState& state = LibraryState();
  if (stream == nullptr) {
    OutputDebugStringW(L"ERROR: invalid parameter to ReceiveThread\n");
    InterlockedExchange(&state.running, 0);
    return 0;
  }
  if (state.running == 0) {
    endSession(stream);
    return 0;
  }
  uint8_t commandBuffer[COMMAND_BUFFER_SIZE] = {};
  for (;;) {
    uint32_t length = 0;
    const int32_t read = ReadMessage(stream, commandBuffer, COMMAND_BUFFER_SIZE, &length);
    if (read == MESSAGE_PREFIX_FAILED) {
      OutputDebugStringW(L"ERROR: read size failed...\n");
      break;
    }
    if (read < 0) {
      OutputDebugStringW(L"ERROR: read data failed...\n");
      break;
    }
    // A body too long for the command buffer was read through and is ignored.
    const uint32_t kept = read == MESSAGE_DROPPED ? 0 : length;
    const CommandOutcome outcome = CarryOutCommand(stream, commandBuffer, kept);
    if (outcome == CommandOutcome::EndSession || state.running == 0) break;
  }
  endSession(stream);
  return 0;
}
