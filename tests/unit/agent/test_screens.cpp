/*
 * Builds test screens by drawing into a plain 240 x 320 pixel vector, with a small seeded
 * generator as the only source of variety. The user-interface screen is made of clipped rectangles
 * and unclipped random glyphs, and the clock screen repaints one patch of it, so two clock screens
 * differ only inside that patch. Gradient and noise screens are computed pixel by pixel, giving
 * the encoder smooth and incompressible input. The Low packing turns a finished screen into the
 * bytes that the agent's stored frame is compared with.
 */
#include "tests/unit/agent/test_screens.h"

#include "agent/color_table.h"
#include "protocol/limits.h"

namespace {

constexpr uint16_t WHITE = 0xFFFF;
constexpr uint16_t BLACK = 0x0000;
constexpr uint16_t TITLE_BLUE = 0x0010;
constexpr uint16_t TASKBAR_GREY = 0xC618;

struct Random {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after very few steps (the lowest simply alternates),
    // so they are dropped, leaving 24 usable bits.
    return state >> 8;
  }
};

void fillRect(Screen& s, int32_t x0, int32_t y0, int32_t w, int32_t h, uint16_t colour) {
  // Clips at the right and bottom edges only, so x0 and y0 must not be negative.
  for (int32_t y = y0; y < y0 + h && y < SCREEN_HEIGHT; ++y) {
    for (int32_t x = x0; x < x0 + w && x < SCREEN_WIDTH; ++x) s[SCREEN_WIDTH * y + x] = colour;
  }
}

// A 5 x 7 glyph from 35 bits of `bits`.
void drawGlyph(Screen& s, int32_t x0, int32_t y0, uint64_t bits, uint16_t colour) {
  // Bit 5 * y + x decides pixel (x, y). Nothing is clipped here, so callers must keep the whole
  // glyph on the screen.
  for (int32_t y = 0; y < 7; ++y) {
    for (int32_t x = 0; x < 5; ++x) {
      if ((bits >> (5 * y + x)) & 1) s[SCREEN_WIDTH * (y0 + y) + x0 + x] = colour;
    }
  }
}

// Seven-segment style digits, three pixels wide per segment.
void drawDigit(Screen& s, int32_t x0, int32_t y0, uint32_t digit, uint16_t colour) {
  static const uint8_t SEGMENTS[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  // The remainder keeps the index inside the table. Each bit tested below draws one bar, all
  // within a cell 6 pixels wide and 11 high.
  const uint8_t on = SEGMENTS[digit % 10];
  if (on & 0x01) fillRect(s, x0 + 1, y0, 4, 1, colour);
  if (on & 0x02) fillRect(s, x0 + 5, y0 + 1, 1, 4, colour);
  if (on & 0x04) fillRect(s, x0 + 5, y0 + 6, 1, 4, colour);
  if (on & 0x08) fillRect(s, x0 + 1, y0 + 10, 4, 1, colour);
  if (on & 0x10) fillRect(s, x0, y0 + 6, 1, 4, colour);
  if (on & 0x20) fillRect(s, x0, y0 + 1, 1, 4, colour);
  if (on & 0x40) fillRect(s, x0 + 1, y0 + 5, 4, 1, colour);
}

}  // namespace

Screen UiScreen(uint32_t seed) {
  Screen s(SCREEN_WIDTH * SCREEN_HEIGHT, WHITE);
  Random random{seed * 7919u + 17u};
  fillRect(s, 0, 0, SCREEN_WIDTH, 26, TITLE_BLUE);
  for (int32_t i = 0; i < 8; ++i) drawGlyph(s, 6 + 7 * i, 10, random.next() | (uint64_t{random.next()} << 24), WHITE);
  // Lines of text, each a run of glyphs with gaps for words.
  for (int32_t line = 0; line < 15; ++line) {
    // The last line starts at 34 + 17 * 14 = 272 and its glyphs end at row 278, clear of the task
    // bar at 294. The longest line has 31 glyphs and ends at column 28 + 6 * 30 + 4 = 212.
    const int32_t y = 34 + 17 * line;
    const int32_t glyphs = 10 + static_cast<int32_t>(random.next() % 22);
    for (int32_t i = 0; i < glyphs; ++i) {
      if (random.next() % 6 == 0) continue;
      drawGlyph(s, 28 + 6 * i, y, random.next() | (uint64_t{random.next()} << 24), BLACK);
    }
    // An icon in front of every third line.
    if (line % 3 == 0) {
      // The mask clears the green bits, leaving a mix of red and blue.
      fillRect(s, 4, y - 3, 16, 14, static_cast<uint16_t>(random.next() & 0xF81F));
      fillRect(s, 8, y, 8, 8, static_cast<uint16_t>(random.next()));
    }
  }
  fillRect(s, 0, 294, SCREEN_WIDTH, 26, TASKBAR_GREY);
  fillRect(s, 0, 294, SCREEN_WIDTH, 1, WHITE);
  for (int32_t button = 0; button < 4; ++button) fillRect(s, 8 + 40 * button, 300, 30, 14, 0x8410);
  return s;
}

Screen GradientScreen(uint32_t seed) {
  Screen s(SCREEN_WIDTH * SCREEN_HEIGHT);
  for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int32_t x = 0; x < SCREEN_WIDTH; ++x) {
      // The seed shifts the red ramp, which wraps: with seed 2 the last column gives (31 + 2) & 31
      // = 1.
      const uint32_t red = (x * 31 / (SCREEN_WIDTH - 1) + seed) & 31;
      const uint32_t green = (y * 63 / (SCREEN_HEIGHT - 1)) & 63;
      const uint32_t blue = ((x + y) * 31 / (SCREEN_WIDTH + SCREEN_HEIGHT - 2)) & 31;
      s[SCREEN_WIDTH * y + x] = static_cast<uint16_t>((red << 11) | (green << 5) | blue);
    }
  }
  return s;
}

Screen NoiseScreen(uint32_t seed) {
  Screen s(SCREEN_WIDTH * SCREEN_HEIGHT);
  Random random{seed * 2654435761u + 1u};
  for (uint16_t& pixel : s) pixel = static_cast<uint16_t>(random.next());
  return s;
}

Screen ClockScreen(uint32_t minute) {
  Screen s = UiScreen(0);
  // Wipes the clock's patch before drawing; the digits span rows 8 to 18, the last row of the
  // patch. Minutes 61 and 62 show 01:01 and 01:02, so only the final digit differs.
  fillRect(s, 196, 7, 40, 12, TITLE_BLUE);
  const uint32_t hours = (minute / 60) % 24;
  const uint32_t minutes = minute % 60;
  drawDigit(s, 197, 8, hours / 10, WHITE);
  drawDigit(s, 205, 8, hours % 10, WHITE);
  fillRect(s, 214, 11, 1, 1, WHITE);
  fillRect(s, 214, 15, 1, 1, WHITE);
  drawDigit(s, 218, 8, minutes / 10, WHITE);
  drawDigit(s, 226, 8, minutes % 10, WHITE);
  return s;
}

Screen SinglePixelScreen(int32_t x, int32_t y, uint16_t value) {
  Screen s(SCREEN_WIDTH * SCREEN_HEIGHT, BLACK);
  // The position is not checked, so it must lie on the screen.
  s[SCREEN_WIDTH * y + x] = value;
  return s;
}

std::vector<uint8_t> PackLowColor(const Screen& screen) {
  std::vector<uint8_t> packed(LOW_IMAGE_BYTES);
  for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int32_t k = 0; k < SCREEN_WIDTH / 2; ++k) {
      const uint8_t left = ColorIndexFor(screen[SCREEN_WIDTH * y + 2 * k]);
      const uint8_t right = ColorIndexFor(screen[SCREEN_WIDTH * y + 2 * k + 1]);
      // White (index 15) to the left of black (index 0) packs to 0xF0.
      packed[LOW_ROW_BYTES * y + k] = static_cast<uint8_t>((left << 4) | right);
    }
  }
  return packed;
}
