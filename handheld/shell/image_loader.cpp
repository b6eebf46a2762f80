/*
 * Turns the bytes of a picture file into a top-down RGB buffer. The file is read whole under a
 * size limit, its leading bytes select one of three decoders, and that decoder checks the header
 * and dimensions before the pixel buffer is allocated and filled. Failures travel back as false
 * with a message, to which the file reader adds the path. A failed decode leaves the image empty,
 * whereas a file that cannot be opened or read leaves the caller's image untouched.
 */
#include "handheld/shell/image_loader.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "protocol/byte_order.h"

namespace {

// Returns false so that a caller can report and leave in one statement. A null error drops the
// message.
bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

bool CheckDimensions(int64_t width, int64_t height, std::string* error) {
  if (width <= 0 || height <= 0) return Fail(error, "image has zero or negative size");
  // The sides are tested before the product, which therefore stays small. The pixel limit is the
  // tighter one for squares: 4096 x 4096 is just accepted, while 8192 x 8192 passes the side test
  // and is refused here.
  if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE || width * height > MAX_IMAGE_PIXELS) {
    return Fail(error, "image is too large (" + std::to_string(width) + " x " +
                           std::to_string(height) + "; the limit is " +
                           std::to_string(MAX_IMAGE_SIDE) + " pixels a side)");
  }
  return true;
}

void Allocate(RgbImage* image, int32_t width, int32_t height) {
  image->width = width;
  image->height = height;
  // The cast makes the whole product size_t. CheckDimensions must have passed first, which bounds
  // the buffer at 48 MiB.
  image->rgb.assign(static_cast<size_t>(width) * height * 3, 0);
}

bool DecodePng(const uint8_t* data, size_t size, RgbImage* image, std::string* error) {
  png_image png;
  // libpng's simplified interface requires the structure to be zeroed and its version set before
  // the first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, size)) {
    return Fail(error, std::string("bad PNG: ") + png.message);
  }
  if (!CheckDimensions(png.width, png.height, error)) {
    png_image_free(&png);
    return false;
  }
  Allocate(image, static_cast<int32_t>(png.width), static_cast<int32_t>(png.height));
  // Set between the two calls, this asks libpng to convert whatever the file holds to three bytes
  // a pixel, the layout Allocate made room for.
  png.format = PNG_FORMAT_RGB;
  // Transparent pictures are shown on white, like the shell's own screens.
  png_color white = {255, 255, 255};
  // The format has no alpha, so libpng blends transparency onto the given background. A row stride
  // of 0 means tightly packed rows, top row first.
  if (!png_image_finish_read(&png, &white, image->rgb.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    *image = RgbImage{};
    return Fail(error, "bad PNG: " + message);
  }
  return true;
}

// Position and width of a colour mask's bits, for 32-bit bit-field BMPs.
struct MaskShape {
  uint32_t shift = 0;
  uint32_t bits = 0;
};

// Counts the zeros below the lowest set bit, then the run of ones above them: 0x00FF0000 gives
// shift 16 and 8 bits. A zero mask has to return early, since the first loop would never end on
// it.
MaskShape ShapeOf(uint32_t mask) {
  MaskShape shape;
  if (mask == 0) return shape;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shape.shift;
  }
  while (mask & 1) {
    mask >>= 1;
    ++shape.bits;
  }
  return shape;
}

uint8_t MaskedChannel(uint32_t value, const MaskShape& shape) {
  if (shape.bits == 0) return 0;
  // The arithmetic is 64-bit because a mask may have all 32 bits set, and shifting a 32-bit one by
  // 32 is undefined.
  uint64_t channel = (static_cast<uint64_t>(value) >> shape.shift) & ((1ull << shape.bits) - 1);
  // Wide channels keep their top 8 bits; narrow ones are stretched so that the maximum maps to
  // 255. With 5 bits, 31 gives 255 and 16 gives 131.
  if (shape.bits >= 8) return static_cast<uint8_t>(channel >> (shape.bits - 8));
  return static_cast<uint8_t>(channel * 255 / ((1ull << shape.bits) - 1));
}

struct BmpLayout {
  int32_t width = 0;
  int32_t height = 0;
  bool topDown = false;
  uint32_t bitsPerPixel = 0;
  uint64_t dataOffset = 0;
  uint64_t rowStride = 0;
  uint8_t palette[256][3] = {};  // RGB; entries the file lacks stay black
  MaskShape masks[3];            // red, green, blue for 32-bit pixels
};

// Fills the layout only from fields whose bytes are known to be present. Once it returns true,
// DecodeBmp can read every row without further bounds checks.
bool ReadBmpLayout(const uint8_t* data, size_t size, BmpLayout* layout, std::string* error) {
  // 54 bytes are the 14-byte file header and the smallest accepted info header, enough for all the
  // fixed fields read below.
  if (size < 54) return Fail(error, "BMP is truncated (no complete header)");
  uint32_t headerSize = readU32le(data + 14);
  if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
      headerSize != 124) {
    return Fail(error, "unsupported BMP header (size " + std::to_string(headerSize) + ")");
  }
  if (14 + static_cast<uint64_t>(headerSize) > size) return Fail(error, "BMP header is truncated");
  int64_t width = readI32le(data + 18);
  int64_t height = readI32le(data + 22);
  layout->topDown = height < 0;
  // A negative height marks rows stored from the top down. The negation is done in 64 bits, so
  // even the lowest 32-bit value turns positive and is then refused as too large.
  if (height < 0) height = -height;
  if (!CheckDimensions(width, height, error)) return false;
  layout->width = static_cast<int32_t>(width);
  layout->height = static_cast<int32_t>(height);
  layout->bitsPerPixel = readU16le(data + 28);
  uint32_t compression = readU32le(data + 30);
  if (readU16le(data + 26) != 1) return Fail(error, "bad BMP: planes must be 1");
  if (layout->bitsPerPixel != 8 && layout->bitsPerPixel != 24 && layout->bitsPerPixel != 32) {
    return Fail(error, "unsupported BMP: " + std::to_string(layout->bitsPerPixel) +
                           " bits per pixel (8, 24 and 32 are read)");
  }
  bool bitFields = compression == 3 && layout->bitsPerPixel == 32;
  if (compression != 0 && !bitFields) return Fail(error, "unsupported BMP: compressed pixels");
  uint64_t tableOffset = 14 + static_cast<uint64_t>(headerSize);
  uint32_t defaultMasks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  if (bitFields) {
    // A 40-byte header keeps its masks after it; later headers hold them.
    uint64_t maskOffset = headerSize == 40 ? tableOffset : 54;
    // Either way the offset comes to 54, so the three masks need the file to reach byte 66.
    if (maskOffset + 12 > size) return Fail(error, "BMP colour masks are truncated");
    for (int i = 0; i < 3; ++i) defaultMasks[i] = readU32le(data + maskOffset + 4 * i);
  }
  for (int i = 0; i < 3; ++i) layout->masks[i] = ShapeOf(defaultMasks[i]);
  if (layout->bitsPerPixel == 8) {
    uint32_t colours = readU32le(data + 46);
    // In this field zero stands for the full palette of 256.
    if (colours == 0) colours = 256;
    if (colours > 256) return Fail(error, "bad BMP: more than 256 palette colours");
    if (tableOffset + 4ull * colours > size) return Fail(error, "BMP palette is truncated");
    for (uint32_t i = 0; i < colours; ++i) {
      const uint8_t* entry = data + tableOffset + 4 * i;
      // Palette entries take four bytes, stored blue, green, red and one unused, so the order is
      // reversed here.
      layout->palette[i][0] = entry[2];
      layout->palette[i][1] = entry[1];
      layout->palette[i][2] = entry[0];
    }
  }
  layout->dataOffset = readU32le(data + 10);
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits make 120 bits, which gives (120
  // + 31) / 32 * 4 = 16 bytes, one of them padding.
  layout->rowStride = (static_cast<uint64_t>(layout->width) * layout->bitsPerPixel + 31) / 32 * 4;
  // The offset and stride are 64-bit, so the end of the pixel data cannot wrap round and slip
  // under size.
  if (layout->dataOffset < 14 + static_cast<uint64_t>(headerSize) ||
      layout->dataOffset + layout->rowStride * layout->height > size) {
    return Fail(error, "BMP pixel data is truncated or outside the file");
  }
  return true;
}

bool DecodeBmp(const uint8_t* data, size_t size, RgbImage* image, std::string* error) {
  auto layout = std::make_unique<BmpLayout>();
  if (!ReadBmpLayout(data, size, layout.get(), error)) return false;
  Allocate(image, layout->width, layout->height);
  for (int32_t y = 0; y < layout->height; ++y) {
    // Bottom-up files store the last row first: with a height of 3, output row 0 comes from file
    // row 2.
    int32_t fileRow = layout->topDown ? y : layout->height - 1 - y;
    const uint8_t* row = data + layout->dataOffset + layout->rowStride * fileRow;
    uint8_t* out = image->rgb.data() + static_cast<size_t>(y) * layout->width * 3;
    for (int32_t x = 0; x < layout->width; ++x, out += 3) {
      if (layout->bitsPerPixel == 8) {
        // A pixel byte can be at most 255 and the table has 256 entries, so an index beyond the
        // file's own palette reads black.
        std::memcpy(out, layout->palette[row[x]], 3);
      } else if (layout->bitsPerPixel == 24) {
        out[0] = row[3 * x + 2];
        out[1] = row[3 * x + 1];
        out[2] = row[3 * x];
      } else {
        uint32_t value = readU32le(row + 4 * x);
        // With the default masks 0x00112233 becomes 0x11, 0x22, 0x33. Bits outside the masks, such
        // as alpha, are ignored.
        for (int i = 0; i < 3; ++i) out[i] = MaskedChannel(value, layout->masks[i]);
      }
    }
  }
  return true;
}

bool IsPpmSpace(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips whitespace and '#' comments, then reads one decimal number.
bool ReadPpmNumber(const uint8_t* data, size_t size, size_t* at, int64_t* value) {
  while (*at < size) {
    uint8_t c = data[*at];
    // The comment is skipped up to its line end, which the next turn of the loop then takes as
    // whitespace.
    if (c == '#') {
      while (*at < size && data[*at] != '\n' && data[*at] != '\r') ++*at;
    } else if (IsPpmSpace(c)) {
      ++*at;
    } else {
      break;
    }
  }
  // Rejects the end of the data as well as a sign or letter.
  if (*at >= size || data[*at] < '0' || data[*at] > '9') return false;
  *value = 0;
  while (*at < size && data[*at] >= '0' && data[*at] <= '9') {
    *value = *value * 10 + (data[*at] - '0');
    // Checked after each digit, so a long run of digits stops well before the 64-bit value could
    // overflow.
    if (*value > 1000000000) return false;
    ++*at;
  }
  // *at is left on the byte after the last digit, which DecodePpm relies on to check the
  // separator.
  return true;
}

bool DecodePpm(const uint8_t* data, size_t size, RgbImage* image, std::string* error) {
  size_t at = 2;
  if (size < 3 || !IsPpmSpace(data[2])) {
    return Fail(error, "bad PPM header");
  }
  int64_t width = 0, height = 0, maxValue = 0;
  if (!ReadPpmNumber(data, size, &at, &width) || !ReadPpmNumber(data, size, &at, &height) ||
      !ReadPpmNumber(data, size, &at, &maxValue)) {
    return Fail(error, "bad PPM header");
  }
  if (!CheckDimensions(width, height, error)) return false;
  // A larger maxval would mean two bytes per sample in this format, which the loop below does not
  // read.
  if (maxValue < 1 || maxValue > 255) {
    return Fail(error, "unsupported PPM: maxval " + std::to_string(maxValue) +
                           " (1 to 255 are read)");
  }
  // Exactly one whitespace byte separates the header from the samples.
  if (at >= size) return Fail(error, "PPM pixel data is truncated");
  if (!IsPpmSpace(data[at])) return Fail(error, "bad PPM header");
  // Skipping more than one byte would be wrong, because a first sample of value 10 looks just like
  // a newline.
  ++at;
  uint64_t bytes = static_cast<uint64_t>(width) * height * 3;
  // at is no greater than size here, so the subtraction cannot wrap.
  if (size - at < bytes) return Fail(error, "PPM pixel data is truncated");
  Allocate(image, static_cast<int32_t>(width), static_cast<int32_t>(height));
  for (uint64_t i = 0; i < bytes; ++i) {
    // Samples above maxval are held to it; otherwise the scaled value could pass 255 and wrap in
    // the cast. With maxval 15, a sample of 7 becomes 119 and one of 20 becomes 255.
    uint32_t sample = std::min<uint32_t>(data[at + i], static_cast<uint32_t>(maxValue));
    image->rgb[i] = static_cast<uint8_t>(sample * 255 / maxValue);
  }
  return true;
}

}  // namespace

bool DecodeImage(const uint8_t* data, size_t size, RgbImage* image, std::string* error) {
  *image = RgbImage{};
  // Each size test comes before its bytes are read, so short or empty input falls through to the
  // final error.
  if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) {
    return DecodePng(data, size, image, error);
  }
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, size, image, error);
  if (size >= 2 && data[0] == 'P' && data[1] == '6') return DecodePpm(data, size, image, error);
  return Fail(error, "not a PNG, BMP or binary PPM (P6) picture");
}

bool LoadImageFile(const std::string& path, RgbImage* image, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return Fail(error, path + ": cannot open: " + std::strerror(errno));
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    // Tested before the chunk is appended, so the vector never outgrows the limit; a file of
    // exactly that size is accepted.
    if (bytes.size() + got > MAX_IMAGE_FILE_BYTES) {
      std::fclose(file);
      return Fail(error, path + ": file is too large for a picture");
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  // fread returns 0 both at the end of the file and on an error. Only the stream can tell them
  // apart, so it is asked before it is closed.
  bool readFailed = std::ferror(file) != 0;
  std::fclose(file);
  if (readFailed) return Fail(error, path + ": read error");
  std::string reason;
  if (!DecodeImage(bytes.data(), bytes.size(), image, &reason)) {
    return Fail(error, path + ": " + reason);
  }
  return true;
}
