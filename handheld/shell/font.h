#pragma once
// Anti-aliased text from a TrueType font through FreeType, at the small pixel
// sizes a handheld of this kind used (8 to 14 pixels). Glyphs are rendered
// once per style, size and character and kept, so drawing a frame of text is
// a few blends per pixel.
//
// One Fonts per shell, used on the caller's thread; FontsCreate allocates it
// and FontsDestroy frees it with every cached glyph.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "handheld/shell/canvas.h"

struct Fonts;

enum class FontStyle : uint8_t { Regular, Bold };

struct TextStyle {
  FontStyle style = FontStyle::Regular;
  int32_t size = 11;      // pixels per em
  uint32_t color = 0x000000;
};

// Looks for the fonts in the usual Debian places and a few other
// distributions'; nullptr and the paths tried in *error when none is there.
Fonts* FontsCreate(std::string* error);
void FontsDestroy(Fonts* fonts);

// Draws UTF-8 text with its baseline at y; returns the advance in pixels.
int32_t DrawText(Canvas* canvas, Fonts* fonts, const TextStyle& style, int32_t x, int32_t y,
                 std::string_view text);
int32_t TextWidth(Fonts* fonts, FontStyle style, int32_t size, std::string_view text);
// The text cut to maxWidth pixels, ending in "..." when it had to be cut.
std::string ElideText(Fonts* fonts, FontStyle style, int32_t size, std::string_view text,
                      int32_t maxWidth);
// Lines of at most maxWidth pixels, broken at spaces where possible and at
// every '\n'; a word wider than a line is broken between characters.
std::vector<std::string> WrapText(Fonts* fonts, FontStyle style, int32_t size,
                                  std::string_view text, int32_t maxWidth);
