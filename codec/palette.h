#pragma once
// The 16 colours of the low-colour mode, indexed by the 4-bit value.
#include <cstdint>

struct PaletteColor {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

constexpr PaletteColor LOW_COLOR_PALETTE[16] = {
    {0, 0, 0},       {0, 0, 128},   {0, 128, 0},   {0, 128, 128},
    {128, 0, 0},     {128, 0, 128}, {128, 128, 0}, {128, 128, 128},
    {192, 192, 192}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
    {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255},
};
