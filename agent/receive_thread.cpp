#include "agent/receive_thread.h"

#include <cstring>

#include "agent/agent_memory.h"
#include "agent/agent_state.h"
#include "agent/screen_encoder.h"
#include "protocol/byte_order.h"
#include "protocol/command_packet.h"
#include "protocol/limits.h"

namespace {

int32_t clampTo(int32_t value, int32_t last) {
  return value < 0 ? 0 : (value > last ? last : value);
}

// x and y are read as signed 16-bit values and kept on the screen: a point
// just off an edge (x = -3 arrives as 0xFFFD) must not wrap to the far side.
void injectPen(DWORD flags, const uint8_t* body) {
  const int32_t x = clampTo(static_cast<int16_t>(readU16le(body + 5)), SCREEN_WIDTH - 1);
  const int32_t y = clampTo(static_cast<int16_t>(readU16le(body + 7)), SCREEN_HEIGHT - 1);
  mouse_event(flags, static_cast<DWORD>(x) * PEN_SCALE_X, static_cast<DWORD>(y) * PEN_SCALE_Y, 0, 0);
}

void injectKey(DWORD flags, const uint8_t* body) { keybd_event(body[1], body[5], flags, 0); }

CommandOutcome initFrame(IRAPIStream*, const uint8_t*) {
  AgentState& state = LibraryState();
  // A buffer left by a session that ended on a broken read is reused, so
  // nothing is lost however sessions end.
  if (state.previousFrame == nullptr) state.previousFrame = AgentAllocate(SCREEN_BYTES);
  if (state.previousFrame != nullptr) std::memset(state.previousFrame, 0, SCREEN_BYTES);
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

// Reads a body of `length` bytes. Returns the bytes now in commandBuffer, 0
// for a body that was dropped (empty, or longer than the buffer: read through
// it a buffer-full at a time so the next message still starts in step), or -1
// when a read failed.
int64_t readBody(IRAPIStream* stream, uint8_t* commandBuffer, uint32_t length) {
  uint32_t got = 0;
  if (length <= COMMAND_BUFFER_SIZE) {
    if (length > 0 && stream->Read(commandBuffer, length, &got) < 0) return -1;
    return length;
  }
  for (uint32_t remaining = length; remaining > 0;) {
    const uint32_t piece = remaining < COMMAND_BUFFER_SIZE ? remaining : COMMAND_BUFFER_SIZE;
    if (stream->Read(commandBuffer, piece, &got) < 0) return -1;
    remaining -= piece;
  }
  return 0;
}

void endSession(IRAPIStream* stream) {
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
    uint8_t prefix[LENGTH_PREFIX_SIZE];
    uint32_t got = 0;
    if (stream->Read(prefix, LENGTH_PREFIX_SIZE, &got) < 0) {
      OutputDebugStringW(L"ERROR: read size failed...\n");
      break;
    }
    const int64_t kept = readBody(stream, commandBuffer, readU32le(prefix));
    if (kept < 0) {
      OutputDebugStringW(L"ERROR: read data failed...\n");
      break;
    }
    const CommandOutcome outcome =
        CarryOutCommand(stream, commandBuffer, static_cast<uint32_t>(kept));
    if (outcome == CommandOutcome::EndSession || state.running == 0) break;
  }
  endSession(stream);
  return 0;
}
