/*
 * Loads a fixed list of 240 x 320 pictures as 16-bit pixels. LoadScreenCorpus builds a path for
 * each name and passes it to the readScreen chosen at build time, which reads raw RGB bytes or
 * decodes a PNG. Both variants refuse a wrong size before they call narrow, which relies on 230400
 * input bytes.
 */
#include "tests/corpus/screen_corpus.h"

#include <cstdio>
#include <cstring>

#if !KESTRANE_CORPUS_RAW
#include <png.h>
#endif

namespace {

// Kept in step with tools/make_screen_corpus.sh and tools/make_dense_screens.sh.
// What each screen is (UI, illustration, photograph) is for the benchmark to
// measure, not for its name to say.
constexpr const char* NAMES[] = {
    "drawing_gradients", "file_dialog",      "game_gems",      "icon_grid",      "illustration_wizard",
    "mail_list",         "map_streets",      "notepad_text",   "photo_astronaut", "photo_cat",
    "photo_coffee",      "regedit_tree",     "text_on_gradient", "winecfg_dialog", "winemine_board",
};

void narrow(const uint8_t* rgb, std::vector<uint16_t>* pixels) {
  pixels->resize(240 * 320);
  for (size_t i = 0; i < pixels->size(); ++i) {
    (*pixels)[i] = Rgb888ToRgb565(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  }
}

#if KESTRANE_CORPUS_RAW
// Cross-built trees have no libpng for the target: the build turns each PNG
// into 230 400 bytes of RGB (NAME.rgb) beside the test programs.
constexpr const char* SCREEN_EXTENSION = ".rgb";

bool readScreen(const std::string& path, std::vector<uint16_t>* pixels) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  // One byte more than a screen needs, so that a longer file gives a count of 230401 and is
  // refused instead of being cut short.
  std::vector<uint8_t> rgb(240 * 320 * 3 + 1);
  const size_t got = std::fread(rgb.data(), 1, rgb.size(), file);
  std::fclose(file);
  if (got != 240 * 320 * 3) return false;
  narrow(rgb.data(), pixels);
  return true;
}
#else
constexpr const char* SCREEN_EXTENSION = ".png";

bool readScreen(const std::string& path, std::vector<uint16_t>* pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  // Set after the header is read, since that call fills in the file's own format; PNG_IMAGE_SIZE
  // and the decoding go by this one.
  image.format = PNG_FORMAT_RGB;
  if (image.width != 240 || image.height != 320) {
    png_image_free(&image);
    return false;
  }
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  // This call frees libpng's state whether it succeeds or not, so only the size check above needs
  // png_image_free.
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) return false;
  narrow(rgb.data(), pixels);
  return true;
}
#endif

}  // namespace

uint16_t Rgb888ToRgb565(uint8_t red, uint8_t green, uint8_t blue) {
  // Keeps 5, 6 and 5 bits: 255, 128, 64 gives 31, 32, 8, packed as 0xFC08.
  return static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
}

std::vector<CorpusScreen> LoadScreenCorpus() {
  std::vector<CorpusScreen> screens;
  for (const char* name : NAMES) {
    CorpusScreen screen;
    screen.name = name;
    const std::string path = std::string(KESTRANE_CORPUS_DIR) + "/" + name + SCREEN_EXTENSION;
    if (!readScreen(path, &screen.pixels)) {
      std::fprintf(stderr, "screen corpus: cannot read %s as a 240 x 320 screen\n", path.c_str());
      return {};
    }
    screens.push_back(std::move(screen));
  }
  return screens;
}
