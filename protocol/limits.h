#pragma once
// Sizes both ends of the link agree on.
#include <cstdint>

constexpr int32_t SCREEN_WIDTH = 240;
constexpr int32_t SCREEN_HEIGHT = 320;

// One 240 x 320 screen at 16 bits per pixel; every screen-sized buffer on both sides.
constexpr uint32_t SCREEN_BYTES = 153600;
constexpr uint32_t HIGH_ROW_BYTES = 480;  // 240 RGB565 pixels
constexpr uint32_t LOW_ROW_BYTES = 120;   // 240 4-bit pixels, two a byte
constexpr uint32_t LOW_IMAGE_BYTES = LOW_ROW_BYTES * SCREEN_HEIGHT;  // 38 400

// The agent's payload buffer and the viewer's reply buffer.
constexpr uint32_t REPLY_BUFFER_SIZE = 153600;
// The largest reply body the viewer accepts; a larger one is read and dropped.
constexpr uint32_t RECEIVE_LIMIT = 150000;
// The agent's command buffer; the viewer only ever sends bodies of 1 or 9 bytes.
constexpr uint32_t COMMAND_BUFFER_SIZE = 32;
// The length prefix in front of every message, in both directions.
constexpr uint32_t LENGTH_PREFIX_SIZE = 4;

enum class ColorMode : uint8_t {
  High,  // RGB565, 480 bytes a row
  Low,   // 4-bit palette indices, left pixel in the high nibble, 120 bytes a row
};
