/*
 * Rasterises shapes straight into a caller-supplied RGB565 buffer. Solid and gradient fills
 * intersect their rectangle with the canvas clip once and then write rows unchecked, while blended
 * shapes end in BlendPixel, which tests the clip for each pixel. The clip is therefore what keeps
 * writes in bounds and must stay inside the picture: CanvasOver starts it at the full size,
 * CanvasPushClip can only shrink it, and saved clips go back to CanvasPopClip in reverse order.
 * Blending reads the destination back, so the order of drawing matters.
 */
#include "handheld/shell/canvas.h"

#include <algorithm>
#include <cmath>

namespace {

// 4 x 4 Bayer matrix, thresholds 0 to 15.
constexpr uint8_t BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Adds a threshold that depends on the position before cutting off the low bits, so an in-between
// colour rounds up on a share of each 4 x 4 tile. Thresholds become 0 to 7 for the three bits lost
// by red and blue, and 0 to 3 for green's two. Red 100 lies halfway between levels 12 and 13:
// thresholds 8 and up give 13, the other eight pixels 12.
uint16_t DitheredRgb565(uint32_t rgb, int32_t x, int32_t y) {
  uint32_t threshold = BAYER[y & 3][x & 3];
  // The cap is needed near full brightness: 255 + 7 = 262 shifts down to 32, which no longer fits
  // five bits.
  uint32_t r = std::min<uint32_t>(31, (((rgb >> 16) & 0xFF) + threshold / 2) >> 3);
  uint32_t g = std::min<uint32_t>(63, (((rgb >> 8) & 0xFF) + threshold / 4) >> 2);
  uint32_t b = std::min<uint32_t>(31, ((rgb & 0xFF) + threshold / 2) >> 3);
  return static_cast<uint16_t>((r << 11) | (g << 5) | b);
}

// steps is the distance from the first to the last position, so callers pass the length less one
// and the last pixel gets exactly b. A gradient one pixel long has steps 0 and takes a instead of
// dividing by zero.
uint32_t Lerp(uint32_t a, uint32_t b, int32_t step, int32_t steps) {
  if (steps <= 0) return a;
  return MixRgb(a, b, static_cast<uint32_t>(step * 255 / steps));
}

}  // namespace

// The right and bottom edges are excluded, so touching rectangles never share a pixel and an empty
// one contains nothing.
bool RectContains(const Rect& rect, int32_t x, int32_t y) {
  return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height;
}

Rect RectIntersect(const Rect& a, const Rect& b) {
  int32_t left = std::max(a.x, b.x);
  int32_t top = std::max(a.y, b.y);
  int32_t right = std::min(a.x + a.width, b.x + b.width);
  int32_t bottom = std::min(a.y + a.height, b.y + b.height);
  // Disjoint or negative-sized input yields size zero, so the drawing loops simply do not run.
  if (right <= left || bottom <= top) return Rect{left, top, 0, 0};
  return Rect{left, top, right - left, bottom - top};
}

// Nothing is clamped here: insetting by more than half the size gives a negative size, which
// RectIntersect later treats as empty.
Rect RectInset(const Rect& rect, int32_t by) {
  return Rect{rect.x + by, rect.y + by, rect.width - 2 * by, rect.height - 2 * by};
}

Canvas CanvasOver(uint16_t* pixels, int32_t width, int32_t height) {
  Canvas canvas;
  canvas.pixels = pixels;
  canvas.width = width;
  canvas.height = height;
  canvas.clip = Rect{0, 0, width, height};
  return canvas;
}

Rect CanvasPushClip(Canvas* canvas, const Rect& rect) {
  Rect saved = canvas->clip;
  canvas->clip = RectIntersect(saved, rect);
  return saved;
}

void CanvasPopClip(Canvas* canvas, const Rect& saved) { canvas->clip = saved; }

// Rounds each channel to the nearest level rather than truncating. A pixel expanded by RgbFrom565
// converts back to the same value.
uint16_t Rgb565(uint32_t rgb) {
  uint32_t r = (((rgb >> 16) & 0xFF) * 31 + 127) / 255;
  uint32_t g = (((rgb >> 8) & 0xFF) * 63 + 127) / 255;
  uint32_t b = ((rgb & 0xFF) * 31 + 127) / 255;
  return static_cast<uint16_t>((r << 11) | (g << 5) | b);
}

uint32_t RgbFrom565(uint16_t pixel) {
  uint32_t r = (pixel >> 11) & 0x1F;
  uint32_t g = (pixel >> 5) & 0x3F;
  uint32_t b = pixel & 0x1F;
  // Repeating the top bits in the low ones makes full intensity 255: 31 gives 248 | 7. A plain
  // shift would stop at 248 and dim white on every blend.
  return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

uint32_t MixRgb(uint32_t a, uint32_t b, uint32_t amount) {
  // Above 255 the unsigned 255 - amount would wrap around.
  amount = std::min<uint32_t>(amount, 255);
  uint32_t result = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    uint32_t ca = (a >> shift) & 0xFF;
    uint32_t cb = (b >> shift) & 0xFF;
    uint32_t mixed = (ca * (255 - amount) + cb * amount + 127) / 255;
    result |= mixed << shift;
  }
  return result;
}

void FillRect(Canvas* canvas, const Rect& rect, uint32_t rgb) {
  Rect area = RectIntersect(rect, canvas->clip);
  uint16_t pixel = Rgb565(rgb);
  for (int32_t y = area.y; y < area.y + area.height; ++y) {
    // Rows are packed without padding, so the stride is the width.
    uint16_t* row = canvas->pixels + static_cast<size_t>(y) * canvas->width;
    std::fill(row + area.x, row + area.x + area.width, pixel);
  }
}

void FillGradientV(Canvas* canvas, const Rect& rect, uint32_t top, uint32_t bottom) {
  Rect area = RectIntersect(rect, canvas->clip);
  for (int32_t y = area.y; y < area.y + area.height; ++y) {
    // Steps count from rect, not from the clipped area, so a partly hidden gradient keeps its
    // colours. With 20 rows of which the first 10 are clipped, drawing starts at step 10 of 19, a
    // mix of 134.
    uint32_t rgb = Lerp(top, bottom, y - rect.y, rect.height - 1);
    uint16_t* row = canvas->pixels + static_cast<size_t>(y) * canvas->width;
    for (int32_t x = area.x; x < area.x + area.width; ++x) row[x] = DitheredRgb565(rgb, x, y);
  }
}

void FillGradientH(Canvas* canvas, const Rect& rect, uint32_t left, uint32_t right) {
  Rect area = RectIntersect(rect, canvas->clip);
  for (int32_t y = area.y; y < area.y + area.height; ++y) {
    uint16_t* row = canvas->pixels + static_cast<size_t>(y) * canvas->width;
    for (int32_t x = area.x; x < area.x + area.width; ++x) {
      row[x] = DitheredRgb565(Lerp(left, right, x - rect.x, rect.width - 1), x, y);
    }
  }
}

void BlendPixel(Canvas* canvas, int32_t x, int32_t y, uint32_t rgb, uint32_t alpha) {
  if (alpha == 0 || !RectContains(canvas->clip, x, y)) return;
  uint16_t* pixel = canvas->pixels + static_cast<size_t>(y) * canvas->width + x;
  // Opaque pixels skip the read-back; anything above 255 counts as opaque.
  if (alpha >= 255) {
    *pixel = Rgb565(rgb);
    return;
  }
  *pixel = Rgb565(MixRgb(RgbFrom565(*pixel), rgb, alpha));
}

void BlendRect(Canvas* canvas, const Rect& rect, uint32_t rgb, uint32_t alpha) {
  Rect area = RectIntersect(rect, canvas->clip);
  for (int32_t y = area.y; y < area.y + area.height; ++y) {
    for (int32_t x = area.x; x < area.x + area.width; ++x) BlendPixel(canvas, x, y, rgb, alpha);
  }
}

void DrawHLine(Canvas* canvas, int32_t x, int32_t y, int32_t length, uint32_t rgb) {
  FillRect(canvas, Rect{x, y, length, 1}, rgb);
}

void DrawVLine(Canvas* canvas, int32_t x, int32_t y, int32_t length, uint32_t rgb) {
  FillRect(canvas, Rect{x, y, 1, length}, rgb);
}

void DrawDottedHLine(Canvas* canvas, int32_t x, int32_t y, int32_t length, uint32_t rgb) {
  // Dots start at x whatever the clip, so length 5 marks offsets 0, 2 and 4.
  for (int32_t i = 0; i < length; i += 2) FillRect(canvas, Rect{x + i, y, 1, 1}, rgb);
}

void DrawFrame(Canvas* canvas, const Rect& rect, uint32_t rgb) {
  DrawHLine(canvas, rect.x, rect.y, rect.width, rgb);
  DrawHLine(canvas, rect.x, rect.y + rect.height - 1, rect.width, rgb);
  DrawVLine(canvas, rect.x, rect.y, rect.height, rgb);
  DrawVLine(canvas, rect.x + rect.width - 1, rect.y, rect.height, rgb);
}

// The bottom and right edges are drawn last, so they own the two corners they share with the top
// and left edges.
void DrawBevel(Canvas* canvas, const Rect& rect, bool pressed) {
  constexpr uint32_t FACE = 0xD6D3CE, LIGHT = 0xFFFFFF, SHADOW = 0x848284, DARK = 0x424142;
  FillRect(canvas, rect, pressed ? 0xC6C3BE : FACE);
  uint32_t topLeft = pressed ? DARK : LIGHT;
  uint32_t bottomRight = pressed ? LIGHT : DARK;
  DrawHLine(canvas, rect.x, rect.y, rect.width, topLeft);
  DrawVLine(canvas, rect.x, rect.y, rect.height, topLeft);
  DrawHLine(canvas, rect.x, rect.y + rect.height - 1, rect.width, bottomRight);
  DrawVLine(canvas, rect.x + rect.width - 1, rect.y, rect.height, bottomRight);
  if (!pressed) {
    DrawHLine(canvas, rect.x + 1, rect.y + rect.height - 2, rect.width - 2, SHADOW);
    DrawVLine(canvas, rect.x + rect.width - 2, rect.y + 1, rect.height - 2, SHADOW);
  }
}

float CapsuleCoverage(float px, float py, float x0, float y0, float x1, float y1,
                      float halfWidth) {
  float dx = x1 - x0, dy = y1 - y0;
  float lengthSquared = dx * dx + dy * dy;
  float t = 0.0f;
  // A zero-length segment keeps t at 0, which avoids 0 / 0 and draws a round dot.
  if (lengthSquared > 0.0f) {
    t = std::clamp(((px - x0) * dx + (py - y0) * dy) / lengthSquared, 0.0f, 1.0f);
  }
  float ex = px - (x0 + t * dx), ey = py - (y0 + t * dy);
  float distance = std::sqrt(ex * ex + ey * ey);
  // Coverage falls from 1 to 0 over one pixel centred on the edge: with halfWidth 1, distance 0.5
  // gives 1, distance 1 gives 0.5 and distance 1.5 gives 0.
  return std::clamp(halfWidth + 0.5f - distance, 0.0f, 1.0f);
}

void DrawLineAA(Canvas* canvas, float x0, float y0, float x1, float y1, float width,
                uint32_t rgb) {
  float half = width / 2.0f;
  int32_t left = static_cast<int32_t>(std::floor(std::min(x0, x1) - half - 1));
  int32_t top = static_cast<int32_t>(std::floor(std::min(y0, y1) - half - 1));
  int32_t right = static_cast<int32_t>(std::ceil(std::max(x0, x1) + half + 1));
  int32_t bottom = static_cast<int32_t>(std::ceil(std::max(y0, y1) + half + 1));
  // The box has a spare pixel around the stroke for the soft edge, and the + 1 is there because
  // right and bottom are inclusive.
  Rect area = RectIntersect(Rect{left, top, right - left + 1, bottom - top + 1}, canvas->clip);
  for (int32_t y = area.y; y < area.y + area.height; ++y) {
    for (int32_t x = area.x; x < area.x + area.width; ++x) {
      float coverage = CapsuleCoverage(static_cast<float>(x), static_cast<float>(y), x0, y0,
                                       x1, y1, half);
      BlendPixel(canvas, x, y, rgb, static_cast<uint32_t>(coverage * 255.0f + 0.5f));
    }
  }
}

void FillDiscAA(Canvas* canvas, float cx, float cy, float radius, uint32_t rgb) {
  // Row by row: the span well inside the circle is filled solid and only the
  // pixels within half a pixel of the rim are blended, so large discs stay cheap.
  int32_t top = static_cast<int32_t>(std::floor(cy - radius - 1));
  int32_t bottom = static_cast<int32_t>(std::ceil(cy + radius + 1));
  // Only rows are clipped here; FillRect and BlendPixel clip the columns.
  top = std::max(top, canvas->clip.y);
  bottom = std::min(bottom, canvas->clip.y + canvas->clip.height - 1);
  float inner = std::max(0.0f, radius - 0.5f), outer = radius + 0.5f;
  for (int32_t y = top; y <= bottom; ++y) {
    float dy = static_cast<float>(y) - cy;
    if (dy * dy > outer * outer) continue;
    float outerHalf = std::sqrt(outer * outer - dy * dy);
    // -1 marks a row that misses the inner circle and so has no solid span. For radius 4 at (10,
    // 10), row 10 fills columns 7 to 13 solid, and columns 6 and 14 get half coverage.
    float innerHalf = dy * dy < inner * inner ? std::sqrt(inner * inner - dy * dy) : -1.0f;
    int32_t left = static_cast<int32_t>(std::floor(cx - outerHalf));
    int32_t right = static_cast<int32_t>(std::ceil(cx + outerHalf));
    int32_t solidLeft = static_cast<int32_t>(std::ceil(cx - innerHalf));
    int32_t solidRight = static_cast<int32_t>(std::floor(cx + innerHalf));
    if (innerHalf >= 0.0f && solidLeft <= solidRight) {
      FillRect(canvas, Rect{solidLeft, y, solidRight - solidLeft + 1, 1}, rgb);
    } else {
      // Makes the solid range empty and places it past the row, so the loop below blends every
      // column.
      solidLeft = right + 1;
      solidRight = right;
    }
    for (int32_t x = left; x <= right; ++x) {
      if (x >= solidLeft && x <= solidRight) {
        // Jumps over the solid span; the loop's own increment then lands on the first pixel of the
        // right rim.
        x = solidRight;
        continue;
      }
      float dx = static_cast<float>(x) - cx;
      float coverage = std::clamp(outer - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
      BlendPixel(canvas, x, y, rgb, static_cast<uint32_t>(coverage * 255.0f + 0.5f));
    }
  }
}

void FillRoundRect(Canvas* canvas, const Rect& rect, int32_t radius, uint32_t rgb) {
  // Capping at half the shorter side keeps the four corner squares from overlapping, which would
  // blend pixels twice.
  radius = std::min({radius, rect.width / 2, rect.height / 2});
  if (radius <= 0) {
    FillRect(canvas, rect, rgb);
    return;
  }
  // The three rectangles cover everything but the corner squares, without overlap.
  FillRect(canvas, Rect{rect.x, rect.y + radius, rect.width, rect.height - 2 * radius}, rgb);
  FillRect(canvas, Rect{rect.x + radius, rect.y, rect.width - 2 * radius, radius}, rgb);
  FillRect(canvas, Rect{rect.x + radius, rect.y + rect.height - radius,
                        rect.width - 2 * radius, radius}, rgb);
  // The four corners: coverage of a quarter disc centred inside the corner.
  float r = static_cast<float>(radius);
  for (int32_t dy = 0; dy < radius; ++dy) {
    for (int32_t dx = 0; dx < radius; ++dx) {
      // Offsets run from the pixel's centre to the arc's centre. With radius 4 the outermost pixel
      // is 4.95 away and stays untouched, while the next one diagonally is 3.54 away and gets
      // 0.96.
      float ex = r - (static_cast<float>(dx) + 0.5f), ey = r - (static_cast<float>(dy) + 0.5f);
      float coverage = std::clamp(r + 0.5f - std::sqrt(ex * ex + ey * ey), 0.0f, 1.0f);
      uint32_t alpha = static_cast<uint32_t>(coverage * 255.0f + 0.5f);
      // One coverage value serves all four corners by mirroring.
      int32_t left = rect.x + dx, right = rect.x + rect.width - 1 - dx;
      int32_t topY = rect.y + dy, bottomY = rect.y + rect.height - 1 - dy;
      BlendPixel(canvas, left, topY, rgb, alpha);
      BlendPixel(canvas, right, topY, rgb, alpha);
      BlendPixel(canvas, left, bottomY, rgb, alpha);
      BlendPixel(canvas, right, bottomY, rgb, alpha);
    }
  }
}
