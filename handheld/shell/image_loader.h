#pragma once
// Reads the picture the shell can show in place of its own screens: PNG
// (through libpng), BMP (uncompressed 8-bit paletted, 24-bit and 32-bit) and
// binary PPM (P6, maxval up to 255). Every length, offset and dimension in a
// file is checked before it is used, so a damaged or hostile file ends in an
// error message, never in a read or write past a buffer.
//
// Called by ShellCreate on the caller's thread; the image owns its pixels.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Larger pictures are refused rather than decoded: a handheld screen needs
// far less, and a forged header must not make us allocate gigabytes.
constexpr int32_t MAX_IMAGE_SIDE = 8192;
constexpr int64_t MAX_IMAGE_PIXELS = 16 * 1024 * 1024;
constexpr size_t MAX_IMAGE_FILE_BYTES = 64 * 1024 * 1024;

struct RgbImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3, top row first
};

// The format is recognised by its first bytes, not by the file's name.
bool DecodeImage(const uint8_t* data, size_t size, RgbImage* image, std::string* error);
bool LoadImageFile(const std::string& path, RgbImage* image, std::string* error);
