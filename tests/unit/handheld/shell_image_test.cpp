// Image mode: PNG, BMP and PPM files are read, fitted to the screen, and
// every damaged file is refused with a reason.
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "handheld/shell/canvas.h"
#include "handheld/shell/image_loader.h"
#include "protocol/byte_order.h"
#include "tests/unit/handheld/shell_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Top-left red, top-right green, bottom-left blue, bottom-right white.
const uint32_t QUADRANTS[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

// Doubling before the division gives 0 for the first half and 1 for the second. With width 3, x =
// 1 gives 2 / 3 = 0 and x = 2 gives 4 / 3 = 1, so the middle column belongs to the left. x and y
// must lie inside the picture, or the index leaves the table.
uint32_t QuadrantColor(int32_t x, int32_t y, int32_t width, int32_t height) {
  return QUADRANTS[(y * 2 / height) * 2 + x * 2 / width];
}

// A header passed in replaces only the text, while width and height still decide how many pixels
// follow. The two may therefore disagree, which the damaged files use: Ppm(0, 0, ...) can claim a
// huge picture and carry no data. The default header has a comment line that a loader must skip.
Bytes Ppm(int32_t width, int32_t height, const std::string& header = "") {
  std::string text = header.empty() ? "P6\n# made by a test\n" + std::to_string(width) + " " +
                                          std::to_string(height) + "\n255\n"
                                    : header;
  Bytes bytes(text.begin(), text.end());
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint32_t rgb = QuadrantColor(x, y, width, height);
      bytes.insert(bytes.end(), {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                 static_cast<uint8_t>(rgb)});
    }
  }
  return bytes;
}

struct BmpShape {
  int32_t bitsPerPixel = 24;
  bool topDown = false;
  uint32_t headerSize = 40;
  bool bitFields = false;  // 32-bit only
};

// Lays out the 14-byte file header, the info header, any masks, the palette and then the rows. A 3
// x 2 picture at 24 bits has its pixels at offset 54 and two rows of 12 bytes, 78 bytes in all.
Bytes Bmp(int32_t width, int32_t height, const BmpShape& shape) {
  // With a 40-byte header the masks follow it as 12 extra bytes. The 108-byte header already
  // contains them, and in both cases they start at 14 + 40 = 54.
  uint32_t masks = shape.bitFields && shape.headerSize == 40 ? 12 : 0;
  uint32_t palette = shape.bitsPerPixel == 8 ? 4 * 4 : 0;
  uint32_t offset = 14 + shape.headerSize + masks + palette;
  // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits give (72 + 31) / 32 * 4 = 12,
  // three more than the 9 in use.
  uint32_t stride = (width * shape.bitsPerPixel + 31) / 32 * 4;
  Bytes bytes(offset + stride * height, 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  writeU32le(&bytes[2], static_cast<uint32_t>(bytes.size()));
  writeU32le(&bytes[10], offset);
  writeU32le(&bytes[14], shape.headerSize);
  writeI32le(&bytes[18], width);
  // In a BMP a negative height means that the top row is stored first.
  writeI32le(&bytes[22], shape.topDown ? -height : height);
  writeU16le(&bytes[26], 1);
  writeU16le(&bytes[28], static_cast<uint16_t>(shape.bitsPerPixel));
  writeU32le(&bytes[30], shape.bitFields ? 3 : 0);
  // Only four palette entries are written, so the count must be stated; zero would mean all 256.
  if (shape.bitsPerPixel == 8) writeU32le(&bytes[46], 4);
  if (shape.bitFields) {
    // Blue in the high byte, red low: masks the loader must really read.
    writeU32le(&bytes[54], 0x000000FF);
    writeU32le(&bytes[58], 0x0000FF00);
    writeU32le(&bytes[62], 0x00FF0000);
  }
  for (int32_t i = 0; i < 4 && palette; ++i) {
    uint8_t* entry = &bytes[14 + shape.headerSize + 4 * i];
    // Palette entries are stored blue, green, red, with a fourth byte left at zero.
    entry[0] = static_cast<uint8_t>(QUADRANTS[i]);
    entry[1] = static_cast<uint8_t>(QUADRANTS[i] >> 8);
    entry[2] = static_cast<uint8_t>(QUADRANTS[i] >> 16);
  }
  for (int32_t y = 0; y < height; ++y) {
    // Bottom-up files hold picture row 0 in the last stride, so y counts backwards unless topDown
    // is set.
    uint8_t* row = &bytes[offset + stride * (shape.topDown ? y : height - 1 - y)];
    for (int32_t x = 0; x < width; ++x) {
      uint32_t rgb = QuadrantColor(x, y, width, height);
      if (shape.bitsPerPixel == 8) {
        row[x] = static_cast<uint8_t>((y * 2 / height) * 2 + x * 2 / width);
      } else if (shape.bitsPerPixel == 24) {
        row[3 * x] = static_cast<uint8_t>(rgb);
        row[3 * x + 1] = static_cast<uint8_t>(rgb >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(rgb >> 16);
      } else if (shape.bitFields) {
        // Exchanges red and blue to match the masks above: 0xFF0000 becomes 0x0000FF. A loader
        // that assumed the usual order would show the red quadrant as blue.
        uint32_t swapped = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16);
        writeU32le(row + 4 * x, swapped);
      } else {
        // Little-endian order stores this as blue, green, red and a zero byte. The loader must not
        // take that zero for full transparency, since the colors are expected on the screen.
        writeU32le(row + 4 * x, rgb);
      }
    }
  }
  return bytes;
}

Bytes Png(int32_t width, int32_t height) {
  Bytes rgb;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint32_t c = QuadrantColor(x, y, width, height);
      rgb.insert(rgb.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                             static_cast<uint8_t>(c)});
    }
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // Without a buffer libpng only reports the size needed; the second call then writes the file. A
  // row stride of 0 means tightly packed rows.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr));
  Bytes bytes(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr));
  // The second call stores the length really written in size, and bytes past it must not become
  // part of the file.
  bytes.resize(size);
  return bytes;
}

// The checksum PNG uses for its chunks, computed bit by bit. 0 - (crc & 1) is all ones when the
// low bit is set and zero otherwise, so the constant is mixed in only for a set bit.
uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// A PNG whose header claims other dimensions, with a correct checksum.
Bytes PngClaiming(uint32_t width, uint32_t height) {
  Bytes bytes = Png(4, 4);
  uint8_t* ihdr = &bytes[8];  // length, "IHDR", 13 bytes of data, CRC
  // The data starts after 4 bytes of length and 4 of type, with width and height as its first two
  // fields, high byte first.
  ihdr[8] = static_cast<uint8_t>(width >> 24);
  ihdr[9] = static_cast<uint8_t>(width >> 16);
  ihdr[10] = static_cast<uint8_t>(width >> 8);
  ihdr[11] = static_cast<uint8_t>(width);
  ihdr[12] = static_cast<uint8_t>(height >> 24);
  ihdr[13] = static_cast<uint8_t>(height >> 16);
  ihdr[14] = static_cast<uint8_t>(height >> 8);
  ihdr[15] = static_cast<uint8_t>(height);
  // The checksum covers the type and the data, 4 + 13 = 17 bytes, but not the length, and is
  // stored at 8 + 13 = 21. With a matching one, the file has to be refused for its dimensions.
  uint32_t crc = Crc32(ihdr + 4, 17);
  for (int i = 0; i < 4; ++i) ihdr[21 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return bytes;
}

// Owns a file on disk for as long as the object lives, so it has to outlast the ShellCreate call
// that reads its path.
class TempFile {
 public:
  explicit TempFile(const Bytes& bytes) {
    // mkstemp writes the chosen name over the X's, so this has to be a writable array and path_ is
    // set only afterwards.
    char name[] = "/tmp/shell_image_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    path_ = name;
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

ShellOptions ImageOptions(const std::string& path, const std::string& fit) {
  ShellOptions options = ShellDriver::DefaultOptions();
  options.imagePath = path;
  options.imageFit = fit;
  return options;
}

TEST(ShellImage, GoodFilesOfEveryFormatAreShown) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"png", Png(2, 2)},
      {"ppm", Ppm(2, 2)},
      {"bmp 24-bit bottom-up", Bmp(2, 2, BmpShape{})},
      {"bmp 24-bit top-down", Bmp(2, 2, BmpShape{24, true})},
      {"bmp 24-bit odd width (row padding)", Bmp(3, 2, BmpShape{})},
      {"bmp 32-bit", Bmp(2, 2, BmpShape{32})},
      {"bmp 32-bit bit fields", Bmp(2, 2, BmpShape{32, false, 40, true})},
      {"bmp 32-bit bit fields, v4 header", Bmp(2, 2, BmpShape{32, true, 108, true})},
      {"bmp 8-bit paletted", Bmp(4, 4, BmpShape{8})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(c.bytes);
    // Stretching makes each picture fill the screen, so the same four sample points suit all
    // sizes, even the 3 x 2 one, where x = 200 falls in the third column.
    ShellDriver driver(ImageOptions(file.path(), "stretch"));
    ASSERT_NE(driver.shell(), nullptr);
    for (int32_t quadrant = 0; quadrant < 4; ++quadrant) {
      // The quadrant number is split as in QUADRANTS: 2 gives the left column and the lower row,
      // (20, 300).
      int32_t x = quadrant % 2 ? 200 : 20, y = quadrant / 2 ? 300 : 20;
      EXPECT_EQ(driver.Pixel(x, y), Rgb565(QUADRANTS[quadrant])) << x << "," << y;
    }
  }
}

TEST(ShellImage, FitCoverCropAndStretchPlaceThePicture) {
  TempFile wide(Ppm(480, 120));  // 4:1, twice the screen's width
  ShellDriver fit(ImageOptions(wide.path(), "fit"));
  EXPECT_EQ(fit.Pixel(120, 20), 0);  // black bars above and below a 240 x 60 band
  // Halved to 240 x 60, the picture starts at (320 - 60) / 2 = 130 and ends at row 189, with its
  // halves meeting at row 160.
  EXPECT_EQ(fit.Pixel(20, 140), Rgb565(QUADRANTS[0]));
  EXPECT_EQ(fit.Pixel(220, 180), Rgb565(QUADRANTS[3]));
  EXPECT_EQ(fit.Pixel(120, 300), 0);

  ShellDriver cover(ImageOptions(wide.path(), "cover"));
  // Filling 320 rows scales the picture to 1280 x 320, and the sides are cut off. None of the four
  // colors is black, so a black pixel would be an uncovered one.
  for (int32_t y = 0; y < 320; y += 16) {
    for (int32_t x = 0; x < 240; x += 16) EXPECT_NE(cover.Pixel(x, y), 0) << x << "," << y;
  }

  TempFile small(Ppm(100, 100));
  ShellDriver crop(ImageOptions(small.path(), "crop"));
  // Centered without scaling, the 100 x 100 picture covers columns 70 to 169 and rows 110 to 209.
  EXPECT_EQ(crop.Pixel(60, 100), 0);                      // outside the picture
  EXPECT_EQ(crop.Pixel(75, 115), Rgb565(QUADRANTS[0]));   // its top-left, unscaled
  EXPECT_EQ(crop.Pixel(165, 205), Rgb565(QUADRANTS[3]));  // its bottom-right
  EXPECT_EQ(crop.Pixel(171, 211), 0);

  std::string error;
  EXPECT_EQ(ShellCreate(ImageOptions(small.path(), "zoom"), &error), nullptr);
  EXPECT_NE(error.find("zoom"), std::string::npos);
}

TEST(ShellImage, AScreenSizedPictureIsShownPixelForPixelInEveryMode) {
  const std::string header = "P6 240 320 255\n";
  Bytes bytes(header.begin(), header.end());
  for (int32_t i = 0; i < 240 * 320; ++i) {
    // Red grows by 7 per pixel, and by 240 * 7 = 1680, or 144 modulo 256, per row. A picture
    // shifted by a column or a row therefore gives many mismatches.
    bytes.insert(bytes.end(), {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i / 240),
                               static_cast<uint8_t>(i % 240)});
  }
  TempFile file(bytes);
  for (const char* fit : {"fit", "cover", "crop", "stretch"}) {
    SCOPED_TRACE(fit);
    ShellDriver driver(ImageOptions(file.path(), fit));
    // Mismatches are counted and checked once per mode, so a failure does not print up to 76800
    // messages.
    int32_t wrong = 0;
    for (int32_t i = 0; i < 240 * 320; ++i) {
      const uint8_t* rgb = &bytes[header.size() + 3 * i];
      uint32_t color = (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
      wrong += driver.Pixel(i % 240, i / 240) != Rgb565(color);
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(ShellImage, InputIsIgnoredInImageMode) {
  TempFile file(Ppm(8, 8));
  ShellDriver driver(ImageOptions(file.path(), ""));
  Frame pixels(240 * 320);
  driver.Tap(120, 111);
  driver.Button(0xC5);
  driver.Key(0x41);
  // False means there was nothing to draw: neither the input nor the two minutes changed the
  // picture.
  EXPECT_FALSE(ShellRender(driver.shell(), pixels.data(), TEST_TIME_MS + 120000));
}

// Takes a copy, so one good file can serve many cases. Four bytes are overwritten even where the
// field has two: patching the planes at 26 also clears the bits per pixel at 28, and the error
// must still name the planes.
Bytes Patched(Bytes bytes, size_t at, uint32_t value) {
  writeU32le(&bytes[at], value);
  return bytes;
}

Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST(ShellImage, DamagedFilesAreRefusedWithAReason) {
  Bytes bmp = Bmp(4, 4, BmpShape{});
  Bytes bmp8 = Bmp(4, 4, BmpShape{8});
  Bytes png = Png(16, 16);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* reason;  // part of the message, or "" for any
  };
  // Several sizes aim at integer limits. Height 0x80000000 is the lowest 32-bit value and has no
  // positive counterpart, and 100000 x 100000 pixels do not fit in 32 bits. A case named "cut"
  // keeps a valid start, so the loader must compare what the header promises with the bytes
  // present.
  const Case cases[] = {
      {"empty", {}, "not a PNG"},
      {"unknown magic", Bytes{'G', 'I', 'F', '8', '9', 'a'}, "not a PNG"},
      {"ascii ppm", Bytes{'P', '3', '\n', '1', ' ', '1', '\n'}, "not a PNG"},
      {"png signature only", Cut(png, 8), "PNG"},
      {"png cut short", Cut(png, png.size() / 2), "PNG"},
      {"png huge", PngClaiming(100000, 100000), "too large"},
      {"png zero width", PngClaiming(0, 16), "PNG"},
      {"bmp header cut", Cut(bmp, 30), "truncated"},
      {"bmp pixels cut", Cut(bmp, bmp.size() - 1), "truncated"},
      {"bmp zero width", Patched(bmp, 18, 0), "zero"},
      {"bmp zero height", Patched(bmp, 22, 0), "zero"},
      {"bmp negative width", Patched(bmp, 18, 0xFFFFFFF0), "zero or negative"},
      {"bmp lowest height", Patched(bmp, 22, 0x80000000), "too large"},
      {"bmp huge", Patched(Patched(bmp, 18, 100000), 22, 100000), "too large"},
      {"bmp just over the side limit", Patched(bmp, 18, MAX_IMAGE_SIDE + 1), "too large"},
      {"bmp offset past the end", Patched(bmp, 10, 0xFFFFFF00), "truncated"},
      {"bmp offset inside the header", Patched(bmp, 10, 20), ""},
      {"bmp 16 bits", Patched(bmp, 28, 16), "bits per pixel"},
      {"bmp run-length", Patched(bmp, 30, 1), "compressed"},
      {"bmp core header", Patched(bmp, 14, 12), "header"},
      {"bmp giant header", Patched(bmp, 14, 124), ""},
      {"bmp planes", Patched(bmp, 26, 0), "planes"},
      {"bmp palette too big", Patched(bmp8, 46, 1000), "palette"},
      {"bmp palette past the end", Cut(Patched(bmp8, 46, 256), 60), ""},
      {"ppm header only", Bytes{'P', '6', '\n'}, "PPM"},
      {"ppm no space after magic", Ppm(2, 2, "P62 2 255\n"), "PPM"},
      {"ppm no space after maxval", Ppm(2, 2, "P6 2 2 255x"), "PPM"},
      {"ppm zero size", Ppm(0, 0, "P6 0 10 255\n"), "zero"},
      {"ppm huge", Ppm(0, 0, "P6 100000 100000 255\n"), "too large"},
      {"ppm number overflow", Ppm(0, 0, "P6 99999999999999999999 2 255\n"), "PPM"},
      {"ppm 16-bit", Ppm(2, 2, "P6 2 2 65535\n"), "maxval"},
      {"ppm maxval 0", Ppm(2, 2, "P6 2 2 0\n"), "maxval"},
      {"ppm pixels cut", Cut(Ppm(4, 4), Ppm(4, 4).size() - 1), "truncated"},
      {"ppm no data", Bytes{'P', '6', ' ', '2', ' ', '2', ' ', '2', '5', '5'}, "truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RgbImage image;
    std::string error;
    EXPECT_FALSE(DecodeImage(c.bytes.data(), c.bytes.size(), &image, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // A refused file must not leave partly decoded pixels behind.
    EXPECT_TRUE(image.rgb.empty());

    TempFile file(c.bytes);
    std::string shellError;
    EXPECT_EQ(ShellCreate(ImageOptions(file.path(), ""), &shellError), nullptr);
    // DecodeImage sees only bytes, so the shell has to add the path to the message itself.
    EXPECT_NE(shellError.find(file.path()), std::string::npos) << shellError;
  }
}

TEST(ShellImage, AMissingFileIsRefused) {
  std::string error;
  EXPECT_EQ(ShellCreate(ImageOptions("/nonexistent/picture.png", ""), &error), nullptr);
  EXPECT_NE(error.find("/nonexistent/picture.png"), std::string::npos) << error;
}

TEST(ShellImage, PpmSamplesBelowFullScaleAreStretched) {
  Bytes bytes{'P', '6', ' ', '1', ' ', '1', ' ', '1', '5', '\n', 15, 0, 7};
  RgbImage image;
  std::string error;
  ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), &image, &error)) << error;
  // With a maxval of 15 each sample is scaled by 255 / 15 = 17, so 7 becomes 119.
  EXPECT_EQ(image.rgb, (Bytes{255, 0, 119}));
}

}  // namespace
