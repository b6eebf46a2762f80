#pragma once
// Drawing on a 240 x 320 RGB565 picture: fills, gradients, anti-aliased lines
// and discs, alpha blending. Colours are given as 0xRRGGBB and reduced to
// RGB565 as they are written, so callers think in ordinary 24-bit colours.
//
// Used by every part of the shell on the caller's thread; a Canvas does not
// own its pixels.
#include <cstdint>

struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

bool RectContains(const Rect& rect, int32_t x, int32_t y);
Rect RectIntersect(const Rect& a, const Rect& b);
Rect RectInset(const Rect& rect, int32_t by);

struct Canvas {
  uint16_t* pixels = nullptr;  // width * height, row-major
  int32_t width = 0;
  int32_t height = 0;
  Rect clip;                   // nothing is drawn outside it
};

Canvas CanvasOver(uint16_t* pixels, int32_t width, int32_t height);
// Narrows the clip to rect (within the current clip) and returns the old one.
Rect CanvasPushClip(Canvas* canvas, const Rect& rect);
void CanvasPopClip(Canvas* canvas, const Rect& saved);

uint16_t Rgb565(uint32_t rgb);
uint32_t RgbFrom565(uint16_t pixel);
// Mixes two 0xRRGGBB colours; amount 0 gives a, 255 gives b.
uint32_t MixRgb(uint32_t a, uint32_t b, uint32_t amount);

void FillRect(Canvas* canvas, const Rect& rect, uint32_t rgb);
// Ordered dithering keeps 16-bit gradients free of visible bands.
void FillGradientV(Canvas* canvas, const Rect& rect, uint32_t top, uint32_t bottom);
void FillGradientH(Canvas* canvas, const Rect& rect, uint32_t left, uint32_t right);
void BlendPixel(Canvas* canvas, int32_t x, int32_t y, uint32_t rgb, uint32_t alpha);
void BlendRect(Canvas* canvas, const Rect& rect, uint32_t rgb, uint32_t alpha);
void DrawHLine(Canvas* canvas, int32_t x, int32_t y, int32_t length, uint32_t rgb);
void DrawVLine(Canvas* canvas, int32_t x, int32_t y, int32_t length, uint32_t rgb);
void DrawFrame(Canvas* canvas, const Rect& rect, uint32_t rgb);
// A raised (or, pressed, sunken) button face in the classic two-tone style.
void DrawBevel(Canvas* canvas, const Rect& rect, bool pressed);
// Anti-aliased round-capped line of the given width, end points in pixel centres.
void DrawLineAA(Canvas* canvas, float x0, float y0, float x1, float y1, float width,
                uint32_t rgb);
void FillDiscAA(Canvas* canvas, float cx, float cy, float radius, uint32_t rgb);
void FillRoundRect(Canvas* canvas, const Rect& rect, int32_t radius, uint32_t rgb);
void DrawDottedHLine(Canvas* canvas, int32_t x, int32_t y, int32_t length, uint32_t rgb);
// How much of the pixel at (px, py) a round-capped segment of half width
// halfWidth covers, 0 to 1; shared with the ink layer of Notes.
float CapsuleCoverage(float px, float py, float x0, float y0, float x1, float y1,
                      float halfWidth);
