/*
 * Saves an RgbImage as PNG through libpng's simplified API or as a BMP assembled by hand, and
 * loads PNG files into the same structure. WriteImage chooses the writer from the path alone. The
 * PNG writer hands the caller's pixels straight to libpng, while the BMP writer builds the whole
 * file in memory before it opens the output. The writers trust width and height, so pixels must
 * hold width * height * 3 bytes.
 */
#include "cli/image_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "protocol/byte_order.h"

// Only the last four characters count, lowered by hand for ASCII so that the locale plays no part.
// The length test comes first because size() - 4 would wrap round for a shorter path such as "-".
bool HasBmpExtension(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".bmp";
}

int32_t WritePng(const std::string& path, const RgbImage& image, std::string* error) {
  // The simplified API reports errors in the record instead of by longjmp.
  png_image png;
  // libpng needs the record zeroed and its version set before the first call; its internal pointer
  // must start as null.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  const bool toStdout = path == "-";
  // The 0 says that no conversion to 8 bits is wanted, as the samples are 8-bit already. The
  // stride of width * 3 matches rows without padding.
  const int written =
      toStdout ? png_image_write_to_stdio(&png, stdout, 0, image.pixels.data(), image.width * 3,
                                          nullptr)
               : png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(),
                                         image.width * 3, nullptr);
  // Output to stdout may still sit in the stdio buffer, so the flush is part of the write. If only
  // the flush fails, libpng has no message to give, hence the fixed text.
  if (written == 0 || (toStdout && std::fflush(stdout) != 0)) {
    *error = toStdout ? std::string("cannot write the picture to standard output")
                      : "cannot write " + path + ": " + png.message;
    png_image_free(&png);
    return -1;
  }
  return 0;
}

namespace {

constexpr uint32_t BMP_FILE_HEADER = 14;
constexpr uint32_t BMP_INFO_HEADER = 40;

// `rowBytes` must include the padding, as both sizes depend on it: 240 x 320 gives rows of 720
// bytes, 230400 bytes of pixels and a file of 230454. Fields not written here stay zero.
std::vector<uint8_t> bmpHeaders(const RgbImage& image, uint32_t rowBytes) {
  const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(image.height);
  std::vector<uint8_t> h(BMP_FILE_HEADER + BMP_INFO_HEADER, 0);
  h[0] = 'B';
  h[1] = 'M';
  writeU32le(&h[2], BMP_FILE_HEADER + BMP_INFO_HEADER + pixelBytes);  // file size
  writeU32le(&h[10], BMP_FILE_HEADER + BMP_INFO_HEADER);               // offset of the pixels
  uint8_t* info = &h[BMP_FILE_HEADER];
  writeU32le(info + 0, BMP_INFO_HEADER);
  writeI32le(info + 4, image.width);
  writeI32le(info + 8, image.height);  // positive: rows bottom-up
  writeU16le(info + 12, 1);            // planes
  writeU16le(info + 14, 24);           // bits per pixel
  writeU32le(info + 20, pixelBytes);   // compression 0 (none) at 16 stays zero
  // BMP counts in pixels per metre: 72 / 0.0254 is about 2835.
  writeI32le(info + 24, 2835);         // 72 dpi
  writeI32le(info + 28, 2835);
  return h;
}

}  // namespace

int32_t WriteBmp(const std::string& path, const RgbImage& image, std::string* error) {
  // Rows are rounded up to a multiple of four bytes, as BMP requires: a width of 5 needs 15 bytes
  // and takes 16.
  const uint32_t rowBytes = (static_cast<uint32_t>(image.width) * 3 + 3) & ~3u;
  std::vector<uint8_t> file = bmpHeaders(image, rowBytes);
  // One buffer serves all rows; the loop never writes its padding bytes, so they stay zero.
  std::vector<uint8_t> row(rowBytes, 0);
  for (int32_t y = image.height - 1; y >= 0; --y) {
    const uint8_t* source = &image.pixels[static_cast<size_t>(y) * image.width * 3];
    for (int32_t x = 0; x < image.width; ++x) {  // BMP stores blue, green, red
      row[x * 3 + 0] = source[x * 3 + 2];
      row[x * 3 + 1] = source[x * 3 + 1];
      row[x * 3 + 2] = source[x * 3 + 0];
    }
    file.insert(file.end(), row.begin(), row.end());
  }
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return -1;
  }
  const size_t written = std::fwrite(file.data(), 1, file.size(), out);
  // Closing writes out what stdio still holds, so a full disk may show only here. It comes before
  // the test so that the file is closed on both paths.
  const bool closed = std::fclose(out) == 0;
  if (written != file.size() || !closed) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return -1;
  }
  return 0;
}

int32_t WriteImage(const std::string& path, const RgbImage& image, std::string* error) {
  return HasBmpExtension(path) ? WriteBmp(path, image, error) : WritePng(path, image, error);
}

bool ReadPng(const std::string& path, RgbImage* image, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    *error = "cannot read " + path + ": " + png.message;
    png_image_free(&png);
    return false;
  }
  // Set after the header is read, because that call fills in the file's own format. Asking for RGB
  // makes libpng convert grey, palette and 16-bit pictures.
  png.format = PNG_FORMAT_RGB;
  // Checked before the buffer is allocated, which limits it to 4096 * 4096 * 3 = 50331648 bytes.
  if (png.width == 0 || png.height == 0 || png.width > 4096 || png.height > 4096) {
    *error = path + " is " + std::to_string(png.width) + " x " + std::to_string(png.height) +
             " pixels, too large or empty for a screen";
    // A successful header read leaves the file and libpng's state open, so refusing the picture
    // has to release them.
    png_image_free(&png);
    return false;
  }
  image->width = static_cast<int32_t>(png.width);
  image->height = static_cast<int32_t>(png.height);
  // The size macro depends on the format, so it must follow that assignment. The zeros matter too:
  // with no background given below, libpng composes transparent pixels onto what the buffer holds,
  // which makes them black.
  image->pixels.assign(PNG_IMAGE_SIZE(png), 0);
  if (png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr) == 0) {
    *error = "cannot read " + path + ": " + png.message;
    png_image_free(&png);
    return false;
  }
  return true;
}
