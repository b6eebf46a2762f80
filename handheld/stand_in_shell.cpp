// A plain stand-in for the simulated shell, built only while the shell's own
// folder has no build list: colour bars, a PPM picture for --image, and a dot
// of ink under the pen. It keeps the host buildable and testable on its own.
#include <cstdio>
#include <vector>

#include "handheld/shell/shell.h"

// Pixels are RGB565, row by row, with (x, y) at y * 240 + x. The dirty flag starts true so that
// the first render delivers the picture.
struct Shell {
  std::vector<uint16_t> pixels = std::vector<uint16_t>(240 * 320, 0);
  bool dirty = true;
};

namespace {

// Keeps the top 5, 6 and 5 bits of the channels: 255, 255, 0 becomes 0xFFE0.
uint16_t rgb565(uint32_t red, uint32_t green, uint32_t blue) {
  return static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
}

// Eight bars, each 30 pixels wide, fill the top 200 rows. Below them red rises and blue falls with
// x, while green grows by two a row up to 238.
void drawBars(Shell* shell) {
  static const uint32_t BARS[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                      {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  for (int y = 0; y < 320; ++y) {
    for (int x = 0; x < 240; ++x) {
      const uint32_t* bar = BARS[x / 30];
      shell->pixels[y * 240 + x] = y < 200 ? rgb565(bar[0], bar[1], bar[2])
                                           : rgb565(x, (y - 200) * 2, 255 - x);
    }
  }
}

// Binary PPM with a maximum of 255, cropped or padded to 240 x 320.
bool loadPpm(const std::string& path, Shell* shell, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  int width = 0;
  int height = 0;
  int maximum = 0;
  // The null test comes first so that fscanf never gets a null file. The last fgetc consumes the
  // single byte between the header and the pixels. The 8192 limits hold the buffer below to about
  // 201 million bytes.
  if (file == nullptr || std::fscanf(file, "P6 %d %d %d", &width, &height, &maximum) != 3 ||
      maximum != 255 || width <= 0 || height <= 0 || width > 8192 || height > 8192 ||
      std::fgetc(file) == EOF) {
    if (file != nullptr) std::fclose(file);
    *error = "cannot read the picture " + path + " (the stand-in shell reads binary PPM only)";
    return false;
  }
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  const bool complete = std::fread(rgb.data(), 1, rgb.size(), file) == rgb.size();
  std::fclose(file);
  if (!complete) {
    *error = "the picture " + path + " ends early";
    return false;
  }
  // Copies from the top left corner. A smaller picture leaves the remaining pixels at zero, which
  // is black.
  for (int y = 0; y < 320 && y < height; ++y) {
    for (int x = 0; x < 240 && x < width; ++x) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      shell->pixels[y * 240 + x] = rgb565(p[0], p[1], p[2]);
    }
  }
  return true;
}

}  // namespace

// On failure returns null with the reason in *error and nothing left to free; otherwise the caller
// owns the shell until ShellDestroy.
Shell* ShellCreate(const ShellOptions& options, std::string* error) {
  if (!options.animation.empty()) {
    *error = "animations need the simulated shell; this build has only its stand-in";
    return nullptr;
  }
  auto* shell = new Shell();
  if (options.imagePath.empty()) {
    drawBars(shell);
  } else if (!loadPpm(options.imagePath, shell, error)) {
    delete shell;
    return nullptr;
  }
  return shell;
}

void ShellDestroy(Shell* shell) { delete shell; }

// False means nothing changed since the last call and the output is untouched; otherwise the
// caller's buffer must hold all 76,800 pixels.
bool ShellRender(Shell* shell, uint16_t* pixels, int64_t) {
  if (!shell->dirty) return false;
  for (size_t i = 0; i < shell->pixels.size(); ++i) pixels[i] = shell->pixels[i];
  shell->dirty = false;
  return true;
}

void ShellPen(Shell* shell, PenAction action, int32_t x, int32_t y) {
  // The bounds are checked before the index is formed, since x 240 would otherwise land on the
  // next row.
  if (action == PenAction::Up || x < 0 || y < 0 || x >= 240 || y >= 320) return;
  shell->pixels[y * 240 + x] = 0;
  shell->dirty = true;
}

void ShellKey(Shell*, uint8_t, bool) {}
