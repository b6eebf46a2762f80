#include "tests/corpus/screen_corpus.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace {

// Kept in step with tools/make_screen_corpus.sh.
struct Entry {
  const char* name;
  bool dense;
};
constexpr Entry ENTRIES[] = {
    {"drawing_gradients", true}, {"file_dialog", false},   {"mail_list", false},
    {"notepad_text", false},     {"photo_cat", true},      {"regedit_tree", false},
    {"winecfg_dialog", false},   {"winemine_board", false},
};

bool readScreen(const std::string& path, std::vector<uint16_t>* pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGB;
  if (image.width != 240 || image.height != 320) {
    png_image_free(&image);
    return false;
  }
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) return false;
  pixels->resize(240 * 320);
  for (size_t i = 0; i < pixels->size(); ++i) {
    (*pixels)[i] = Rgb888ToRgb565(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  }
  return true;
}

}  // namespace

uint16_t Rgb888ToRgb565(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
}

std::vector<CorpusScreen> LoadScreenCorpus() {
  std::vector<CorpusScreen> screens;
  for (const Entry& entry : ENTRIES) {
    CorpusScreen screen;
    screen.name = entry.name;
    screen.dense = entry.dense;
    const std::string path = std::string(KESTRANE_CORPUS_DIR) + "/" + entry.name + ".png";
    if (!readScreen(path, &screen.pixels)) {
      std::fprintf(stderr, "screen corpus: cannot read %s as a 240 x 320 PNG\n", path.c_str());
      return {};
    }
    screens.push_back(std::move(screen));
  }
  return screens;
}
