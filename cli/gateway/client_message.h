#pragma once
// The messages a browser sends over its WebSocket, parsed and checked: a flat
// JSON object with a "type" and that type's fields, whole numbers within
// their ranges, nothing else. Anything that is not exactly such a message is
// rejected, and the server closes that client.
//
// Pure functions; any thread.
#include <cstdint>
#include <string>

#include "protocol/command_packet.h"
#include "protocol/limits.h"

struct ClientMessage {
  enum Kind : uint8_t { Pen, Key, Button, Control, Mode, Refresh, Record, Play } kind = Control;
  uint8_t penCode = 0;  // CMD_MOUSE_DOWN, _MOVE, _UP or CMD_DOUBLE_CLICK
  int32_t x = 0;        // device point, 0..239
  int32_t y = 0;        // 0..319
  uint32_t flags = 0;   // key-state flags of a pen message
  bool keyDown = false;
  uint32_t virtualKey = 0;  // 1..255 (Key); 0..255 (Button)
  uint32_t keyData = 0;     // the key message's lParam
  bool keyTyped = false;    // Key: a typed character's key, sent plain: no Windows key before 0xC0
  ColorMode mode = ColorMode::High;
  bool recordStart = false;
  std::string name;  // Play: a recording's file name
};

// True and *out filled for a valid message; false for anything else.
bool ParseClientMessage(const std::string& text, ClientMessage* out);
