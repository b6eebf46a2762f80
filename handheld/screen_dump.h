#pragma once
// Writes the true screen to a file, PNG or PPM by the file's extension. The
// file appears whole or not at all: it is written beside its final name and
// renamed into place.
//
// Threads: any; no state.
#include <cstdint>
#include <string>
#include <vector>

// 240 x 320 row-major RGB565 pixels. False and *error when it can't be written.
bool WriteScreenDump(const std::string& path, const uint16_t* pixels, std::string* error);

// RGB565 widened to 8 bits a channel, 3 bytes a pixel, row-major.
std::vector<uint8_t> ScreenToRgb888(const uint16_t* pixels);
