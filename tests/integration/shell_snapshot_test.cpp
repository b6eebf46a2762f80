// kestrane-shell-snapshot's picture of a screen and the handheld host's
// true screen of the same picture agree to the bit once widened to 8 bits a
// channel, as every other picture of the screen the project writes does.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/rgb565.h"
#include "protocol/byte_order.h"
#include "rapi/host_query.h"
#include "tests/integration/host_process.h"

#ifndef KESTRANE_SHELL_SNAPSHOT
#error "the build gives the path of kestrane-shell-snapshot"
#endif

namespace {

bool readPng(const std::string& path, std::vector<uint8_t>* rgb, uint32_t* width, uint32_t* height) {
  png_image image;
  // libpng's simplified API wants the structure zeroed, with the version set, before reading
  // begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Set before the size is taken, since PNG_IMAGE_SIZE depends on the format: three bytes a pixel,
  // so 240 x 320 gives 230400.
  image.format = PNG_FORMAT_RGB;
  rgb->resize(PNG_IMAGE_SIZE(image));
  *width = image.width;
  *height = image.height;
  // A row stride of 0 means rows packed without padding, which the 3 * i indexing in the test
  // relies on.
  return png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
}

TEST(ShellSnapshot, WidensChannelsAsTheHostsPicturesDo) {
  // The process id keeps runs side by side from overwriting each other's files.
  const std::string base = "/tmp/kestrane-snapshot-" + std::to_string(getpid());
  const std::string picture = base + ".ppm";
  const std::string snapshot = base + ".png";
  ASSERT_TRUE(WriteTestPicture(picture));
  HostProcessOptions options;
  options.arguments = {"--image", picture};
  HostProcess host;
  std::string error;
  ASSERT_TRUE(StartHost(options, &host, &error)) << error;
  PointClientAtHost(host);
  std::vector<uint8_t> truth;
  ASSERT_EQ(RapiFetchTrueScreen(&truth), 0);
  EXPECT_EQ(StopHost(&host), 0);
  ASSERT_EQ(truth.size(), 240u * 320u * 2u);

  std::string output;
  // Scale 1 gives one PNG pixel for each screen pixel, so that the two can be compared index by
  // index.
  ASSERT_EQ(RunProgram({KESTRANE_SHELL_SNAPSHOT, snapshot, "--scale", "1", "--image", picture}, {},
                       20000, &output),
            0)
      << output;
  std::vector<uint8_t> rgb;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(readPng(snapshot, &rgb, &width, &height));
  std::remove(picture.c_str());
  std::remove(snapshot.c_str());
  ASSERT_EQ(width, 240u);
  ASSERT_EQ(height, 320u);
  // Both buffers hold rows of 240 pixels from the top, so one index serves both: i = 241 is pixel
  // 1,1, at byte 482 of truth and byte 723 of rgb.
  for (size_t i = 0; i < 240u * 320u; ++i) {
    uint8_t expected[3];
    Rgb565ToRgb888(readU16le(&truth[2 * i]), expected);
    ASSERT_EQ(std::memcmp(&rgb[3 * i], expected, 3), 0)
        << "pixel " << i % 240 << "," << i / 240 << ": " << int(rgb[3 * i]) << " "
        << int(rgb[3 * i + 1]) << " " << int(rgb[3 * i + 2]) << " against " << int(expected[0])
        << " " << int(expected[1]) << " " << int(expected[2]);
  }
}

}  // namespace
