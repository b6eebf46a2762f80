/*
 * Helpers for the kestrane-cli tests: they run the program with a chosen handheld address, read
 * and write the picture files, and compute the pixels a screenshot should have. Pictures pass
 * between them as plain RGB bytes, top row first, so a decoded file can be compared directly with
 * an expected screen. The readers report failure by an empty result and not by an exception.
 * Scratch folders are made and removed here as well.
 */
#include "tests/integration/cli_test_support.h"

#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "agent/color_table.h"
#include "codec/palette.h"
#include "protocol/byte_order.h"
#include "rapi/host_query.h"

CliRun RunCliAt(const std::vector<std::string>& arguments, const std::string& handheld,
                uint32_t timeoutMs) {
  // The program's own path goes first, as argv[0]; the caller's arguments follow unchanged.
  std::vector<std::string> argv = {KESTRANE_CLI_EXECUTABLE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  CliRun run;
  const auto start = std::chrono::steady_clock::now();
  // The variable is set even when handheld is empty, so a test can run with no address in the
  // environment.
  run.status = RunProgram(argv, {"KESTRANE_HANDHELD=" + handheld}, timeoutMs, &run.output);
  run.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  return run;
}

CliRun RunCli(const std::vector<std::string>& arguments, const HostProcess& host,
              uint32_t timeoutMs) {
  return RunCliAt(arguments, HostEnvironment(host), timeoutMs);
}

std::vector<uint8_t> ReadPngRgb(const std::string& path, int32_t* width, int32_t* height) {
  // libpng's simplified reader needs the structure zeroed and its version set before the first
  // call.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // On failure width and height are left as they were, so callers should set them beforehand.
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  image.format = PNG_FORMAT_RGB;
  // PNG_IMAGE_SIZE depends on the format, so the format must be chosen first: 240 x 320 in RGB
  // gives 230400 bytes.
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return {};
  *width = static_cast<int32_t>(image.width);
  *height = static_cast<int32_t>(image.height);
  return pixels;
}

// The rectangle must lie inside the picture, since no bounds are checked. With width 240, left 2
// and top 1, the first row starts at byte (1 x 240 + 2) x 3 = 726.
bool WritePngCrop(const std::string& path, const std::vector<uint8_t>& rgb, int32_t width,
                  int32_t left, int32_t top, int32_t cropWidth, int32_t cropHeight) {
  std::vector<uint8_t> crop;
  for (int32_t y = top; y < top + cropHeight; ++y) {
    const auto row = rgb.begin() + (static_cast<size_t>(y) * width + left) * 3;
    crop.insert(crop.end(), row, row + static_cast<size_t>(cropWidth) * 3);
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<uint32_t>(cropWidth);
  image.height = static_cast<uint32_t>(cropHeight);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, crop.data(), 0, nullptr) != 0;
}

std::vector<uint8_t> ReadBmpRgb(const std::string& path, int32_t* width, int32_t* height) {
  const std::vector<uint8_t> file = ReadBytes(path);
  // 54 bytes are the 14-byte file header and the 40-byte info header, so the fixed fields below
  // can be read.
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return {};
  const uint32_t offset = readU32le(&file[10]);
  const int32_t w = readI32le(&file[18]);
  const int32_t h = readI32le(&file[22]);
  // Only 24-bit pictures stored bottom row first are read; a negative height, which in a BMP means
  // top row first, gives an empty result.
  if (readU16le(&file[28]) != 24 || w <= 0 || h <= 0) return {};
  // BMP rows are padded to a multiple of 4 bytes: 241 pixels take 723 bytes and are stored in 724.
  const uint32_t rowBytes = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  if (file.size() < offset + rowBytes * static_cast<uint32_t>(h)) return {};
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
  for (int32_t y = 0; y < h; ++y) {
    // The bottom row comes first in the file, so output row 0 is read from stored row h - 1.
    const uint8_t* row = &file[offset + rowBytes * static_cast<uint32_t>(h - 1 - y)];
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* out = &pixels[(static_cast<size_t>(y) * w + x) * 3];
      // BMP stores blue, green, red; the order is turned round here.
      out[0] = row[x * 3 + 2];
      out[1] = row[x * 3 + 1];
      out[2] = row[x * 3 + 0];
    }
  }
  *width = w;
  *height = h;
  return pixels;
}

std::vector<uint8_t> ExpectedHighRgb(const std::vector<uint16_t>& screen) {
  std::vector<uint8_t> rgb;
  for (uint16_t p : screen) {
    // The top bits are repeated in the low ones so that full intensity becomes 255 and not 248:
    // red 31 gives 248 | 7 = 255, and red 16 gives 128 | 4 = 132. Green has 6 bits and so shifts
    // by 2 and 4.
    const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
    rgb.push_back(static_cast<uint8_t>((r << 3) | (r >> 2)));
    rgb.push_back(static_cast<uint8_t>((g << 2) | (g >> 4)));
    rgb.push_back(static_cast<uint8_t>((b << 3) | (b >> 2)));
  }
  return rgb;
}

std::vector<uint8_t> ExpectedLowRgb(const std::vector<uint16_t>& screen) {
  std::vector<uint8_t> rgb;
  for (uint16_t p : screen) {
    const PaletteColor& c = LOW_COLOR_PALETTE[ColorIndexFor(p)];
    rgb.insert(rgb.end(), {c.red, c.green, c.blue});
  }
  return rgb;
}

std::string MakeScratch() {
  // mkdtemp writes the folder's name over the X's, so this must be an array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/kestrane-cli-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  return made != nullptr ? made : "";
}

void RemoveScratch(const std::string& folder) {
  // Only folders with MakeScratch's prefix are deleted; the empty name it returns on failure is
  // ignored here.
  if (folder.rfind("/tmp/kestrane-cli-test-", 0) != 0) return;
  std::system(("rm -rf '" + folder + "'").c_str());
}

void WriteText(const std::string& path, const std::string& text) {
  // The stream is a temporary, closed at the end of this statement, so the file is complete when a
  // program is started on it. Binary mode lets PNG bytes through unchanged.
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened gives an empty vector, the same as an empty file.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CliHostTest::TearDown() {
  // The base goes first, so the folder is still there while the host is being taken down.
  HostTest::TearDown();
  RemoveScratch(scratch);
}

std::vector<std::string> EventLogLines(const std::string& log) {
  std::vector<std::string> events;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    // A line without " ms=" is kept whole, because find then returns npos.
    events.push_back(line.substr(0, line.find(" ms=")));
    start = end + 1;
  }
  return events;
}
