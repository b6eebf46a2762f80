#pragma once
// A shell under test: created with a fixed clock, rendered after each step,
// driven the way the handheld host drives it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "handheld/shell/shell.h"
#include "handheld/shell/shell_internal.h"

constexpr int64_t TEST_TIME_MS = 1015929720000;  // Tuesday 2002-03-12 10:42 UTC
using Frame = std::vector<uint16_t>;

class ShellDriver {
 public:
  explicit ShellDriver(ShellOptions options = DefaultOptions()) {
    std::string error;
    shell_ = ShellCreate(options, &error);
    EXPECT_NE(shell_, nullptr) << error;
    frame_.assign(240 * 320, 0);
    if (shell_) ShellRender(shell_, frame_.data(), TEST_TIME_MS);
  }
  ~ShellDriver() { ShellDestroy(shell_); }
  ShellDriver(const ShellDriver&) = delete;
  ShellDriver& operator=(const ShellDriver&) = delete;

  static ShellOptions DefaultOptions() {
    ShellOptions options;
    options.fixedTimeMs = TEST_TIME_MS;
    return options;
  }

  Shell* shell() { return shell_; }
  ProgramId program() const { return ShellCurrentProgram(shell_); }

  // Renders and returns the frame on screen.
  const Frame& Render(int64_t nowMs = TEST_TIME_MS) {
    ShellRender(shell_, frame_.data(), nowMs);
    return frame_;
  }
  void Pen(PenAction action, int32_t x, int32_t y) { ShellPen(shell_, action, x, y); }
  void Tap(int32_t x, int32_t y) {
    Pen(PenAction::Down, x, y);
    Pen(PenAction::Up, x, y);
  }
  void Key(uint8_t key) {
    ShellKey(shell_, key, true);
    ShellKey(shell_, key, false);
  }
  // A hardware button as the viewer sends it: Windows down, key down,
  // Windows up, key up.
  void Button(uint8_t key) {
    ShellKey(shell_, 0x5B, true);
    ShellKey(shell_, key, true);
    ShellKey(shell_, 0x5B, false);
    ShellKey(shell_, key, false);
  }
  uint16_t Pixel(int32_t x, int32_t y) const { return frame_[static_cast<size_t>(y) * 240 + x]; }

 private:
  Shell* shell_ = nullptr;
  Frame frame_;
};

// Perceived brightness of an RGB565 pixel, 0 to 255.
inline int32_t Brightness(uint16_t pixel) {
  int32_t r = ((pixel >> 11) & 0x1F) * 255 / 31;
  int32_t g = ((pixel >> 5) & 0x3F) * 255 / 63;
  int32_t b = (pixel & 0x1F) * 255 / 31;
  return (r * 30 + g * 59 + b * 11) / 100;
}

// Pixels that differ between two frames inside a rectangle.
inline int32_t ChangedPixels(const Frame& a, const Frame& b, int32_t left, int32_t top,
                             int32_t right, int32_t bottom) {
  int32_t changed = 0;
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = left; x < right; ++x) {
      changed += a[static_cast<size_t>(y) * 240 + x] != b[static_cast<size_t>(y) * 240 + x];
    }
  }
  return changed;
}
