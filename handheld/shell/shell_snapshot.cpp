// kestrane-shell-snapshot: draws the simulated handheld's screen into a PNG
// file after a script of pen and key input, to look at the shell without the
// viewer. Also times the drawing of a frame (--bench).
//
//   kestrane-shell-snapshot OUT.png [options and input, applied in order]
//     --scale N            enlarge the picture N times (1 to 8, default 2)
//     --time MS            fixed clock time, ms since the epoch (default 2002-03-12 10:42 UTC)
//     --live               the clock runs: the current time
//     --now MS             the time of the drawing (animation frames; default the clock time)
//     --seconds            the clock shows seconds
//     --owner NAME         owner line of Today
//     --image PATH         show a picture; --fit fit|cover|crop|stretch
//     --animation NAME     e.g. bounce, noise:100ms
//     --tap X Y            pen down and up
//     --down X Y | --move X Y | --up X Y
//     --drag X0 Y0 X1 Y1   pen down, eight moves, up
//     --key VK             key down and up (decimal or 0x hex)
//     --button N           hardware button N (1 to 5): Windows key plus 0xC0 + N
//     --type TEXT          letters, digits and spaces as keys
//     --bench N            draw N frames and print the time per frame
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "codec/rgb565.h"
#include "common/host_port.h"
#include "handheld/shell/shell.h"
#include "handheld/shell/shell_internal.h"

namespace {

constexpr int64_t DEFAULT_TIME_MS = 1015929720000;  // 2002-03-12 10:42 UTC

struct Script {
  ShellOptions options;
  std::string output;
  int32_t scale = 2;
  int64_t nowMs = -1;
  int32_t benchFrames = 0;
  std::vector<std::vector<std::string>> steps;  // input, in order
};

int Usage() {
  std::fprintf(stderr,
               "usage: kestrane-shell-snapshot OUT.png [--scale N] [--time MS | --live] "
               "[--now MS] [--seconds] [--owner NAME] [--image PATH] [--fit MODE] "
               "[--animation NAME] [--tap X Y] [--down X Y] [--move X Y] [--up X Y] "
               "[--drag X0 Y0 X1 Y1] [--key VK] [--button N] [--type TEXT] [--bench N]\n");
  return 2;
}

bool ParseNumber(const std::string& text, int64_t* value) {
  return ParseWholeNumber(text, INT64_MIN, INT64_MAX, value);
}

int32_t ArgumentCount(const std::string& flag) {
  if (flag == "--drag") return 4;
  if (flag == "--tap" || flag == "--down" || flag == "--move" || flag == "--up") return 2;
  if (flag == "--seconds" || flag == "--live") return 0;
  return 1;
}

bool ParseArguments(int argc, char** argv, Script* script) {
  if (argc < 2 || argv[1][0] == '-') return false;
  script->output = argv[1];
  script->options.fixedTimeMs = DEFAULT_TIME_MS;
  for (int i = 2; i < argc;) {
    std::string flag = argv[i++];
    int32_t count = ArgumentCount(flag);
    if (i + count > argc) return false;
    std::vector<std::string> step{flag};
    for (int32_t k = 0; k < count; ++k) step.push_back(argv[i++]);
    int64_t number = 0;
    bool numeric = count == 1 && ParseNumber(step[1], &number);
    if (flag == "--scale" && numeric && number >= 1 && number <= 8) {
      script->scale = static_cast<int32_t>(number);
    } else if (flag == "--time" && numeric) {
      script->options.fixedTimeMs = number;
    } else if (flag == "--live") {
      script->options.fixedTimeMs = -1;
    } else if (flag == "--now" && numeric) {
      script->nowMs = number;
    } else if (flag == "--seconds") {
      script->options.showSeconds = true;
    } else if (flag == "--owner") {
      script->options.ownerName = step[1];
    } else if (flag == "--image") {
      script->options.imagePath = step[1];
    } else if (flag == "--fit") {
      script->options.imageFit = step[1];
    } else if (flag == "--animation") {
      script->options.animation = step[1];
    } else if (flag == "--bench" && numeric && number > 0) {
      script->benchFrames = static_cast<int32_t>(number);
    } else if (flag == "--tap" || flag == "--down" || flag == "--move" || flag == "--up" ||
               flag == "--drag" || flag == "--key" || flag == "--button" || flag == "--type") {
      script->steps.push_back(step);
    } else {
      std::fprintf(stderr, "kestrane-shell-snapshot: bad option %s\n", flag.c_str());
      return false;
    }
  }
  return true;
}

void Pen(Shell* shell, PenAction action, int64_t x, int64_t y) {
  ShellPen(shell, action, static_cast<int32_t>(x), static_cast<int32_t>(y));
}

void Press(Shell* shell, uint8_t key) {
  ShellKey(shell, key, true);
  ShellKey(shell, key, false);
}

bool RunStep(Shell* shell, const std::vector<std::string>& step) {
  std::vector<int64_t> n;
  for (size_t i = 1; i < step.size(); ++i) {
    int64_t value = 0;
    if (step[0] != "--type" && !ParseNumber(step[i], &value)) return false;
    n.push_back(value);
  }
  const std::string& flag = step[0];
  if (flag == "--tap") {
    Pen(shell, PenAction::Down, n[0], n[1]);
    Pen(shell, PenAction::Up, n[0], n[1]);
  } else if (flag == "--down" || flag == "--move" || flag == "--up") {
    PenAction action = flag == "--down" ? PenAction::Down
                       : flag == "--move" ? PenAction::Move : PenAction::Up;
    Pen(shell, action, n[0], n[1]);
  } else if (flag == "--drag") {
    Pen(shell, PenAction::Down, n[0], n[1]);
    for (int64_t k = 1; k <= 8; ++k) {
      Pen(shell, PenAction::Move, n[0] + (n[2] - n[0]) * k / 8, n[1] + (n[3] - n[1]) * k / 8);
    }
    Pen(shell, PenAction::Up, n[2], n[3]);
  } else if (flag == "--key") {
    if (n[0] < 0 || n[0] > 255) return false;
    Press(shell, static_cast<uint8_t>(n[0]));
  } else if (flag == "--button") {
    if (n[0] < 1 || n[0] > 5) return false;
    uint8_t key = static_cast<uint8_t>(0xC0 + n[0]);
    ShellKey(shell, 0x5B, true);
    ShellKey(shell, key, true);
    ShellKey(shell, 0x5B, false);
    ShellKey(shell, key, false);
  } else {
    for (char c : step[1]) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') {
        Press(shell, static_cast<uint8_t>(c));
      }
    }
  }
  return true;
}

bool WritePng(const std::string& path, const std::vector<uint16_t>& pixels, int32_t scale) {
  int32_t width = 240 * scale, height = 320 * scale;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint16_t p = pixels[static_cast<size_t>(y / scale) * 240 + x / scale];
      uint8_t* out = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      Rgb565ToRgb888(p, out);
    }
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
    std::fprintf(stderr, "kestrane-shell-snapshot: %s: %s\n", path.c_str(), image.message);
    return false;
  }
  return true;
}

void Bench(Shell* shell, int32_t frames, int64_t nowMs) {
  std::vector<uint16_t> pixels(240 * 320);
  auto start = std::chrono::steady_clock::now();
  int32_t drawn = 0;
  for (int32_t i = 0; i < frames; ++i) {
    shell->dirty = true;
    shell->everShown = false;  // hand out every frame, as after a change
    drawn += ShellRender(shell, pixels.data(), nowMs + i) ? 1 : 0;
  }
  double elapsed = std::chrono::duration<double, std::milli>(
      std::chrono::steady_clock::now() - start).count();
  std::printf("%d frames drawn, %.3f ms per frame\n", drawn, elapsed / frames);
}

}  // namespace

int main(int argc, char** argv) {
  Script script;
  if (!ParseArguments(argc, argv, &script)) return Usage();
  std::string error;
  Shell* shell = ShellCreate(script.options, &error);
  if (!shell) {
    std::fprintf(stderr, "kestrane-shell-snapshot: %s\n", error.c_str());
    return 1;
  }
  int64_t nowMs = script.nowMs >= 0 ? script.nowMs
                  : script.options.fixedTimeMs >= 0
                      ? script.options.fixedTimeMs
                      : static_cast<int64_t>(std::time(nullptr)) * 1000;
  std::vector<uint16_t> pixels(240 * 320);
  ShellRender(shell, pixels.data(), nowMs);
  for (const auto& step : script.steps) {
    if (!RunStep(shell, step)) {
      std::fprintf(stderr, "kestrane-shell-snapshot: bad input %s\n", step[0].c_str());
      ShellDestroy(shell);
      return 2;
    }
    ShellRender(shell, pixels.data(), nowMs);
  }
  if (script.benchFrames > 0) Bench(shell, script.benchFrames, nowMs);
  bool written = WritePng(script.output, pixels, script.scale);
  ShellDestroy(shell);
  return written ? 0 : 1;
}
