#pragma once
#include <cstdint>
#include <vector>

#include "protocol/command_packet.h"
#include "protocol/limits.h"

struct DeviceChannel {
  virtual ~DeviceChannel() = default;
  virtual int32_t sendPacket(const CommandPacket& packet) = 0;
  virtual int32_t fetchScreen(ColorMode mode, std::vector<uint8_t>* screen) = 0;
  virtual int32_t pollFrame(ColorMode mode, bool* changed, uint32_t* replyBytes) = 0;
};
