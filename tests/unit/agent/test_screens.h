#pragma once
// Handheld screens for the agent's tests and the frame benchmark: 240 x 320
// RGB565 pixels, row-major (pixel (x, y) at index 240 y + x). Deterministic
// for a given seed.
#include <cstdint>
#include <vector>

using Screen = std::vector<uint16_t>;

// A user-interface screen: title bar, white page with lines of small text,
// a few icons, a grey task bar. Different seeds give different text.
Screen UiScreen(uint32_t seed);
// A smooth colour gradient over the whole screen.
Screen GradientScreen(uint32_t seed);
// Every pixel random.
Screen NoiseScreen(uint32_t seed);
// UiScreen(0) with the clock in its title bar showing `minute`.
Screen ClockScreen(uint32_t minute);
// All black but one pixel.
Screen SinglePixelScreen(int32_t x, int32_t y, uint16_t value);

// The screen as the agent's Low mode sees it: 4-bit colour indices, two a
// byte (left pixel in the high nibble), 120 bytes a row.
std::vector<uint8_t> PackLowColor(const Screen& screen);
