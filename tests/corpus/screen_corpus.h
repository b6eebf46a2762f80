#pragma once
// The corpus of real screens: captures of Wine's own programs, illustrations,
// an icon grid, a map, a game, text over gradients and photographs, each
// 240 x 320, read from the PNGs beside this file and
// narrowed to the handheld's RGB565.
//
// Any thread; the caller owns what it gets.
#include <cstdint>
#include <string>
#include <vector>

struct CorpusScreen {
  std::string name;              // the file's name without ".png"
  std::vector<uint16_t> pixels;  // RGB565, row-major, 76 800 values
};

// Every screen of the corpus in name order; empty (with a message on
// standard error) when a file is missing or not 240 x 320.
std::vector<CorpusScreen> LoadScreenCorpus();

// The pixel narrowed from 8-bit channels: the top bits of each.
uint16_t Rgb888ToRgb565(uint8_t red, uint8_t green, uint8_t blue);
