/*
 * Draws handheld screens in code and turns pairs of them into the delta images the LZW benchmarks
 * compress. Home, List and Photo each fill a Screen; ToRgb then derives the 16-bit pixels from the
 * palette indices, except for Photo, which writes both forms itself. HighDelta and LowDelta run
 * the XOR passes over the whole screen and only then cut the rectangle, so its edge pixels still
 * depend on neighbours outside it. Texts and seeds are fixed, so repeated runs compress the same
 * bytes.
 */
#include "bench/lzw_bench_images.h"

#include <cstring>
#include <random>

#include "codec/codec_image.h"
#include "codec/palette.h"

namespace {

constexpr int32_t W = 240;
constexpr int32_t H = 320;

// A screen as 4-bit palette indices, one a byte; High screens are made from
// the same art through the palette, plus the colours only High can show.
struct Screen {
  std::vector<uint8_t> index = std::vector<uint8_t>(W * H, 15);
  std::vector<uint16_t> rgb = std::vector<uint16_t>(W * H, 0);
};

// Clips only at the right and bottom edges; a negative x0 or y0 would index outside the screen, so
// callers keep both at 0 or more.
void Fill(Screen& s, int32_t x0, int32_t y0, int32_t w, int32_t h, uint8_t colour) {
  for (int32_t y = y0; y < y0 + h && y < H; ++y)
    for (int32_t x = x0; x < x0 + w && x < W; ++x) s.index[y * W + x] = colour;
}

// Glyphs are 5 x 7 dot patterns, one per character code, fixed by a seed.
void Text(Screen& s, int32_t x0, int32_t y0, const char* text, uint8_t colour, int32_t scale = 1) {
  for (int32_t i = 0; text[i] != 0; ++i) {
    // Seeding from the character code alone makes a letter look the same wherever it stands, which
    // gives the encoder repeated patterns to find.
    std::mt19937 glyph(static_cast<uint32_t>(text[i]) * 2654435761u);
    for (int32_t gy = 0; gy < 7; ++gy) {
      const uint32_t bits = text[i] == ' ' ? 0 : glyph();
      for (int32_t gx = 0; gx < 5; ++gx) {
        if ((bits >> gx) & 1) Fill(s, x0 + (i * 6 + gx) * scale, y0 + gy * scale, scale, scale, colour);
      }
    }
  }
}

void ToRgb(Screen& s, bool titleGradient) {
  for (int32_t i = 0; i < W * H; ++i) {
    const PaletteColor& c = LOW_COLOR_PALETTE[s.index[i]];
    s.rgb[i] = static_cast<uint16_t>(((c.red >> 3) << 11) | ((c.green >> 2) << 5) | (c.blue >> 3));
  }
  if (!titleGradient) return;
  for (int32_t y = 0; y < 26; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      if (s.index[y * W + x] != 1) continue;  // the text stays
      // Each field keeps to its own bits across the bar: red runs 0 to 14, green 8 to 33, blue 12
      // to 31.
      s.rgb[y * W + x] = static_cast<uint16_t>(((x / 16) << 11) | ((8 + y) << 5) | (12 + x / 12));
    }
  }
}

Screen Home(const char* clock) {
  Screen s;
  Fill(s, 0, 0, W, 26, 1);
  Text(s, 6, 9, "Start", 15);
  Text(s, 150, 5, clock, 15, 2);
  const char* names[] = {"Notes", "Inbox", "Tasks", "Calendar", "Contacts", "Calc", "Games", "Files"};
  for (int32_t i = 0; i < 8; ++i) {
    const int32_t x = 14 + (i % 4) * 56, y = 44 + (i / 4) * 70;
    Fill(s, x, y, 34, 34, 0);
    Fill(s, x + 1, y + 1, 32, 32, static_cast<uint8_t>(2 + i));
    Fill(s, x + 8, y + 8, 16, 16, 15);
    Text(s, x - 4, y + 40, names[i], 0);
  }
  Text(s, 8, 210, "Today: 2 tasks, 1 appointment", 0);
  Fill(s, 0, 294, W, 26, 7);
  Text(s, 8, 304, "New   Edit   Tools", 0);
  return s;
}

Screen List(int32_t scroll) {
  Screen s = Home("12:34");
  Fill(s, 0, 26, W, 268, 15);
  for (int32_t row = 0; row < 30; ++row) {
    const int32_t y = 30 + row * 12 - scroll;
    // Rows that would touch the title or bottom bar are dropped whole. With scroll 0, rows 0 to 21
    // are drawn, the last at y 282; with scroll 12, row 0 lands at 18 and is skipped, and rows 1
    // to 22 take the same places.
    if (y < 28 || y > 284) continue;
    char line[40];
    std::snprintf(line, sizeof line, "Message %02d  re: meeting %d", row + 1, (row * 7) % 13);
    if (row % 2) Fill(s, 0, y - 2, W, 12, 8);
    Text(s, 6, y, line, row == 3 ? 12 : 0);
  }
  return s;
}

// Smooth colour gradients with a little noise, as a picture viewer shows.
Screen Photo(uint32_t seed) {
  Screen s;
  std::mt19937 noise(seed);
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const int32_t r = (x * 31) / W, g = ((x + y) * 63) / (W + H), b = 31 - (y * 31) / H;
      const int32_t n = static_cast<int32_t>(noise() % 3) - 1;
      const auto clamp = [](int32_t v, int32_t top) { return v < 0 ? 0 : v > top ? top : v; };
      // The clamp matters at the ends of a range: a red of 0 with noise -1 would turn negative and
      // spoil the other fields.
      s.rgb[y * W + x] = static_cast<uint16_t>((clamp(r + n, 31) << 11) | (clamp(g + n, 63) << 5) | clamp(b + n, 31));
      // Low: ordered dither onto the palette's bright primaries.
      const int32_t t = ((x & 1) * 2 + (y & 1)) * 4;
      // Red 20 doubles to 40, which beats 31 + t for t of 0, 4 and 8 but not 12, so three pixels
      // of a 2 x 2 cell get the red bit. The final + 1 makes every index odd, from 1 to 15.
      s.index[y * W + x] = static_cast<uint8_t>(8 * (r * 2 > 31 + t) + 4 * (g > 31 + t) + 2 * (b * 2 > 31 + t) + 1);
    }
  }
  return s;
}

// The agent's transform, then the rectangle cut out at RowStride.
BenchImage HighDelta(const std::string& name, const Screen& before, const Screen& after, int32_t left, int32_t top,
                     int32_t pixels, int32_t rows) {
  std::vector<uint16_t> d(W * H);
  for (int32_t i = 0; i < W * H; ++i) d[i] = before.rgb[i] ^ after.rgb[i];
  // Going downwards in place, row r + 1 is still unmodified when row r takes it in; the last row
  // stays as it is. The next pass relies on the same order from left to right.
  for (int32_t r = 0; r + 1 < H; ++r)
    for (int32_t x = 0; x < W; ++x) d[r * W + x] ^= d[(r + 1) * W + x];
  for (int32_t r = 0; r < H; ++r)
    for (int32_t c = 0; c + 1 < W; ++c) d[r * W + c] ^= d[r * W + c + 1];
  BenchImage image{name, CodeFlavour::High, pixels * 2, rows, RowStride(pixels * 2, 8), {}, {}, {}};
  image.rows.assign(static_cast<size_t>(image.stride) * rows, 0);
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t x = 0; x < pixels; ++x) {
      const uint16_t v = d[(top + y) * W + left + x];
      image.rows[y * image.stride + 2 * x] = static_cast<uint8_t>(v);
      image.rows[y * image.stride + 2 * x + 1] = static_cast<uint8_t>(v >> 8);
    }
    image.tight.insert(image.tight.end(), image.rows.begin() + y * image.stride,
                       image.rows.begin() + y * image.stride + image.width);
  }
  image.unpacked = image.tight;
  return image;
}

// Two pixels share a byte, the left one in the high nibble, and the XOR runs over bytes, so a
// pixel is combined with the one two places to its right. left must be even, as left / 2 picks the
// first byte.
BenchImage LowDelta(const std::string& name, const Screen& before, const Screen& after, int32_t left, int32_t top,
                    int32_t pixels, int32_t rows) {
  constexpr int32_t ROW = W / 2;
  std::vector<uint8_t> d(ROW * H);
  for (int32_t i = 0; i < ROW * H; ++i) {
    d[i] = static_cast<uint8_t>(((before.index[2 * i] << 4) | before.index[2 * i + 1]) ^
                                ((after.index[2 * i] << 4) | after.index[2 * i + 1]));
  }
  for (int32_t r = 0; r + 1 < H; ++r)
    for (int32_t k = 0; k < ROW; ++k) d[r * ROW + k] ^= d[(r + 1) * ROW + k];
  for (int32_t r = 0; r < H; ++r)
    for (int32_t k = 0; k + 1 < ROW; ++k) d[r * ROW + k] ^= d[r * ROW + k + 1];
  BenchImage image{name, CodeFlavour::Low, pixels, rows, RowStride(pixels, 4), {}, {}, {}};
  image.rows.assign(static_cast<size_t>(image.stride) * rows, 0);
  const int32_t rowBytes = RowBytes(pixels, 4);
  for (int32_t y = 0; y < rows; ++y) {
    std::memcpy(&image.rows[y * image.stride], &d[(top + y) * ROW + left / 2], static_cast<size_t>(rowBytes));
    image.tight.insert(image.tight.end(), image.rows.begin() + y * image.stride,
                       image.rows.begin() + y * image.stride + rowBytes);
    for (int32_t x = 0; x < pixels; ++x) {
      const uint8_t pair = image.rows[y * image.stride + x / 2];
      image.unpacked.push_back((x & 1) ? pair & 0x0F : pair >> 4);
    }
  }
  return image;
}

}  // namespace

std::vector<BenchImage> MakeBenchImages() {
  // Zero in both forms, so XOR with it leaves the new screen unchanged and the delta carries the
  // whole picture.
  const Screen blank = [] {
    Screen s;
    std::fill(s.index.begin(), s.index.end(), 0);
    return s;
  }();
  Screen home = Home("12:34"), homeLater = Home("12:35"), list = List(0), scrolled = List(12);
  Screen photo = Photo(1);
  for (Screen* s : {&home, &homeLater, &list, &scrolled}) ToRgb(*s, true);
  std::vector<BenchImage> images;
  for (bool high : {true, false}) {
    auto add = [&](const char* name, const Screen& a, const Screen& b, int32_t left, int32_t top, int32_t w,
                   int32_t h) {
      images.push_back(high ? HighDelta(name, a, b, left, top, w, h) : LowDelta(name, a, b, left, top, w, h));
    };
    add("screen_first", blank, home, 0, 0, W, H);   // the first frame: the whole UI screen
    add("screen_switch", home, list, 0, 0, W, H);   // another program comes up
    add("screen_photo", blank, photo, 0, 0, W, H);  // a picture viewer
    // The last digit, the only difference, covers x 198 to 207 and y 5 to 18. The XOR passes
    // spread it one row up and one or two pixels left, which this rectangle still contains.
    add("clock_digits", home, homeLater, 184, 4, 40, 16);
    add("list_band", list, scrolled, 0, 100, W, 60);
  }
  return images;
}
