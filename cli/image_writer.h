#pragma once
// Writes 8-bit RGB pictures as PNG (libpng) or as a 24-bit BMP, chosen by the
// file's extension (".bmp" in any case gives BMP, anything else PNG; "-" is
// a PNG on standard output), and reads PNG pictures back.
// The caller owns the picture; one thread.
#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // red, green, blue per pixel, top row first, no padding
};

bool HasBmpExtension(const std::string& path);

// 0 on success; otherwise -1 and a one-line reason in *error.
int32_t WritePng(const std::string& path, const RgbImage& image, std::string* error);
int32_t WriteBmp(const std::string& path, const RgbImage& image, std::string* error);
int32_t WriteImage(const std::string& path, const RgbImage& image, std::string* error);

// Any PNG up to 4096 x 4096, as 8-bit RGB (alpha composed on black). False
// and a one-line reason when it cannot be read.
bool ReadPng(const std::string& path, RgbImage* image, std::string* error);
