#pragma once
// The viewer's commands to the agent: a code byte alone, or the 9-byte packet.
#include <cstdint>

enum CommandCode : uint8_t {
  CMD_INIT = 1,
  CMD_GET_FRAME_HIGH = 2,
  CMD_GET_FRAME_LOW = 3,
  CMD_MOUSE_DOWN = 4,
  CMD_MOUSE_UP = 5,
  CMD_KEY_DOWN = 6,
  CMD_KEY_UP = 7,
  CMD_MOUSE_MOVE = 8,
  CMD_QUIT = 9,
  CMD_RESET_FRAME = 10,
  CMD_DOUBLE_CLICK = 11,
};

constexpr uint32_t COMMAND_PACKET_SIZE = 9;

// Byte 0 `code`, bytes 1-4 `param`, bytes 5-8 `data`, little-endian, no padding.
struct CommandPacket {
  uint8_t code = 0;
  uint32_t param = 0;  // keys: virtual-key code; pen: the mouse message's key-state flags
  uint32_t data = 0;   // pen: device point (x low 16 bits, y high); keys: lParam or its low byte
};

void SerializeCommandPacket(const CommandPacket& packet, uint8_t out[COMMAND_PACKET_SIZE]);
CommandPacket ParseCommandPacket(const uint8_t bytes[COMMAND_PACKET_SIZE]);

// The `data` of a pen command: each coordinate taken modulo 65536.
uint32_t PackDevicePoint(int32_t x, int32_t y);

// True for the six pen and key commands, the only ones a recording may hold.
bool IsInputCommand(uint8_t code);

// "CMD_MOUSE_DOWN" and so on; nullptr for codes outside 1 to 11.
const char* CommandName(uint8_t code);
