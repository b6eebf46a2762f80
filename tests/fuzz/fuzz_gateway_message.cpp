// Any text as a browser's WebSocket message to the gateway. Checked besides
// memory safety: what is accepted is within the ranges the gateway sends on
// without further checks (a point on the screen, key codes of one byte, a
// recording name that cannot leave its folder), and parsing is a pure
// function of the text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cli/gateway/client_message.h"
#include "protocol/limits.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool sameMessage(const ClientMessage& a, const ClientMessage& b) {
  return a.kind == b.kind && a.penCode == b.penCode && a.x == b.x && a.y == b.y &&
         a.flags == b.flags && a.keyDown == b.keyDown && a.virtualKey == b.virtualKey &&
         a.keyData == b.keyData && a.mode == b.mode && a.recordStart == b.recordStart &&
         a.name == b.name;
}

void checkAccepted(const ClientMessage& message) {
  switch (message.kind) {
    case ClientMessage::Pen:
      check(message.x >= 0 && message.x < SCREEN_WIDTH && message.y >= 0 &&
            message.y < SCREEN_HEIGHT);
      check(message.penCode == CMD_MOUSE_DOWN || message.penCode == CMD_MOUSE_MOVE ||
            message.penCode == CMD_MOUSE_UP || message.penCode == CMD_DOUBLE_CLICK);
      check(message.flags <= 0xFFFF);
      break;
    case ClientMessage::Key:
      check(message.virtualKey >= 1 && message.virtualKey <= 255);
      break;
    case ClientMessage::Button:
      check(message.virtualKey <= 255);
      break;
    case ClientMessage::Play:
      check(!message.name.empty() && message.name[0] != '.');
      check(message.name.find('/') == std::string::npos &&
            message.name.find('\\') == std::string::npos);
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ClientMessage first;
  const bool accepted = ParseClientMessage(text, &first);
  ClientMessage again;
  check(ParseClientMessage(text, &again) == accepted);
  if (!accepted) return 0;
  check(sameMessage(first, again));
  checkAccepted(first);
  return 0;
}
