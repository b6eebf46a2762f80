#pragma once
// The films kestrane-cli and its gateway write, decoded back with FFmpeg's
// libraries: every frame as 8-bit RGB with its time, for the tests to
// compare with the handheld's screens.
#include <cstdint>
#include <string>
#include <vector>

struct Frame {
  int64_t ms = 0;
  std::vector<uint8_t> rgb;  // width x height, 3 bytes a pixel, top row first
};

struct Film {
  int32_t width = 0;
  int32_t height = 0;
  std::string codec;
  std::vector<Frame> frames;
};

// Every frame of the film's video stream; false when it does not open or decode.
bool DecodeFilm(const std::string& path, Film* film);
