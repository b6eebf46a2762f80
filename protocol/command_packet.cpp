/*
 * Converts commands to and from their 9-byte form and classifies their codes. Fields are written
 * one by one at fixed offsets, so the struct's own padding never reaches the wire.
 */
#include "protocol/command_packet.h"

#include "protocol/byte_order.h"

void SerializeCommandPacket(const CommandPacket& packet, uint8_t out[COMMAND_PACKET_SIZE]) {
  out[0] = packet.code;
  writeU32le(out + 1, packet.param);
  writeU32le(out + 5, packet.data);
}

CommandPacket ParseCommandPacket(const uint8_t bytes[COMMAND_PACKET_SIZE]) {
  CommandPacket packet;
  packet.code = bytes[0];
  packet.param = readU32le(bytes + 1);
  packet.data = readU32le(bytes + 5);
  return packet;
}

// The masks keep a negative x from spilling into y's half: (-1, 5) packs to 0x0005FFFF.
uint32_t PackDevicePoint(int32_t x, int32_t y) {
  return ((static_cast<uint32_t>(y) & 0xFFFFu) << 16) | (static_cast<uint32_t>(x) & 0xFFFFu);
}

bool IsInputCommand(uint8_t code) {
  switch (code) {
    case CMD_MOUSE_DOWN:
    case CMD_MOUSE_UP:
    case CMD_KEY_DOWN:
    case CMD_KEY_UP:
    case CMD_MOUSE_MOVE:
    case CMD_DOUBLE_CLICK:
      return true;
    default:
      return false;
  }
}

const char* CommandName(uint8_t code) {
  // Indexed by the code itself, so the order must follow CommandCode; slot 0 is null because codes
  // start at 1.
  static const char* const names[] = {
      nullptr,          "CMD_INIT",     "CMD_GET_FRAME_HIGH", "CMD_GET_FRAME_LOW",
      "CMD_MOUSE_DOWN", "CMD_MOUSE_UP", "CMD_KEY_DOWN",       "CMD_KEY_UP",
      "CMD_MOUSE_MOVE", "CMD_QUIT",     "CMD_RESET_FRAME",    "CMD_DOUBLE_CLICK",
  };
  return code < sizeof(names) / sizeof(names[0]) ? names[code] : nullptr;
}
