#pragma once
// The agent's answer to a frame request: length, this header, then the LZW payload.
#include <cstdint>

constexpr uint32_t FRAME_UPDATE_HEADER_SIZE = 16;

// Inclusive pixel bounds of the changed area; all four are -1 for an unchanged screen.
struct FrameUpdateHeader {
  int32_t left = -1;
  int32_t right = -1;
  int32_t top = -1;
  int32_t bottom = -1;
};

void SerializeFrameUpdateHeader(const FrameUpdateHeader& header,
                                uint8_t out[FRAME_UPDATE_HEADER_SIZE]);
FrameUpdateHeader ParseFrameUpdateHeader(const uint8_t bytes[FRAME_UPDATE_HEADER_SIZE]);

// A rectangle a correct agent can send: inside the screen, columns examined in
// pairs (left even, right odd), not inverted.
bool IsValidChangedRect(const FrameUpdateHeader& header);
