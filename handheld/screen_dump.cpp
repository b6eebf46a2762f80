/*
 * Converts the RGB565 screen to 24-bit RGB and writes it as PNG through libpng or as binary PPM.
 * WriteScreenDump picks the format from the final path, writes a temporary file and renames it.
 */
#include "handheld/screen_dump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <strings.h>
#include <unistd.h>

#include "codec/rgb565.h"
#include "protocol/limits.h"

namespace {

// Any other extension means PPM.
bool isPng(const std::string& path) {
  return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".png") == 0;
}

bool writePpm(const std::string& path, const std::vector<uint8_t>& rgb) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", SCREEN_WIDTH, SCREEN_HEIGHT);
  const bool written = std::fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
  // fclose runs first, so the file is closed even after a short write, and an error in flushing
  // counts as a failure.
  return std::fclose(file) == 0 && written;
}

bool writePng(const std::string& path, const std::vector<uint8_t>& rgb) {
  png_image image;
  // libpng wants the structure zeroed and the version set before use.
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = SCREEN_WIDTH;
  image.height = SCREEN_HEIGHT;
  image.format = PNG_FORMAT_RGB;
  // A row stride of 0 means tightly packed rows, which is how ScreenToRgb888 lays them out.
  const int written = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
  png_image_free(&image);
  return written != 0;
}

}  // namespace

std::vector<uint8_t> ScreenToRgb888(const uint16_t* pixels) {
  std::vector<uint8_t> rgb(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * 3);
  for (size_t i = 0; i < static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT; ++i) {
    Rgb565ToRgb888(pixels[i], &rgb[3 * i]);
  }
  return rgb;
}

bool WriteScreenDump(const std::string& path, const uint16_t* pixels, std::string* error) {
  const std::vector<uint8_t> rgb = ScreenToRgb888(pixels);
  // The temporary name keeps the extension, which libpng does not need but
  // a reader listing the folder might.
  const std::string temporary = path + ".part-" + std::to_string(getpid()) + (isPng(path) ? ".png" : ".ppm");
  const bool written = isPng(path) ? writePng(temporary, rgb) : writePpm(temporary, rgb);
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot write the screen dump " + path + ": " + std::strerror(errno);
    // Removed only after the message is built, since remove may change errno.
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
