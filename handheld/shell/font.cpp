/*
 * Draws and measures UTF-8 text with FreeType. Each text function decodes one code point at a time
 * with NextCodepoint and gets its glyph from LoadGlyph, which renders it on first use and caches
 * it in Fonts until FontsDestroy. Widths are plain sums of the same cached advances, without
 * kerning, so measuring and drawing agree. The cache and the faces' current size change even while
 * measuring, with no lock, so a Fonts object must not be used by two threads at once.
 */
#include "handheld/shell/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <unordered_map>

namespace {

// Tried in order, and the first file that opens wins. The bold face is searched for separately, so
// it may come from another family.
const char* const REGULAR_PATHS[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
};
const char* const BOLD_PATHS[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf",
};

struct Glyph {
  int32_t left = 0;     // from the pen position to the bitmap's left edge
  int32_t top = 0;      // from the baseline up to the bitmap's top row
  int32_t width = 0;
  int32_t height = 0;
  int32_t advance = 0;
  std::vector<uint8_t> coverage;  // width * height
};

// Packs style, size and code point into separate bit ranges: 'A' at size 10 in style 0 gives
// 0x1400041. Only eight bits of size are kept, so sizes 256 apart would share a glyph.
uint32_t GlyphKey(FontStyle style, int32_t size, uint32_t codepoint) {
  return (static_cast<uint32_t>(style) << 29) | (static_cast<uint32_t>(size & 0xFF) << 21) |
         (codepoint & 0x1FFFFF);
}

// Next code point of UTF-8 text; a malformed sequence reads as '?'.
uint32_t NextCodepoint(std::string_view text, size_t* index) {
  // The caller must make sure that index is inside the text. At least one byte is consumed per
  // call, so the loops over text always end.
  uint8_t lead = static_cast<uint8_t>(text[(*index)++]);
  if (lead < 0x80) return lead;
  // Counts the continuation bytes the lead byte announces; 0x80 to 0xBF cannot start a character
  // and give -1.
  int32_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0 || *index + extra > text.size()) return '?';
  // Strips the length marker from the lead byte. For C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 is
  // 0xE9.
  uint32_t codepoint = lead & (0x3F >> extra);
  for (int32_t i = 0; i < extra; ++i) {
    uint8_t next = static_cast<uint8_t>(text[*index]);
    // The offending byte is not consumed, so it gets its own chance as the next lead byte.
    if ((next & 0xC0) != 0x80) return '?';
    codepoint = (codepoint << 6) | (next & 0x3F);
    ++*index;
  }
  return codepoint;
}

}  // namespace

struct Fonts {
  FT_Library library = nullptr;
  FT_Face faces[2] = {nullptr, nullptr};  // indexed by FontStyle
  bool emboldenRegular = false;           // no bold face was found
  std::unordered_map<uint32_t, Glyph> glyphs;
};

namespace {

FT_Face OpenFirst(FT_Library library, const char* const* paths, size_t count,
                  std::string* tried) {
  for (size_t i = 0; i < count; ++i) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, paths[i], 0, &face) == 0) return face;
    if (tried) *tried += std::string(tried->empty() ? "" : ", ") + paths[i];
  }
  return nullptr;
}

const Glyph& LoadGlyph(Fonts* fonts, FontStyle style, int32_t size, uint32_t codepoint) {
  uint32_t key = GlyphKey(style, size, codepoint);
  auto found = fonts->glyphs.find(key);
  if (found != fonts->glyphs.end()) return found->second;
  // The entry exists before loading starts, so a failure leaves a blank glyph of zero advance that
  // is cached and not retried. The returned reference stays valid as the map grows, since
  // unordered_map does not move its elements.
  Glyph& glyph = fonts->glyphs[key];
  bool synthetic = style == FontStyle::Bold && fonts->emboldenRegular;
  FT_Face face = fonts->faces[synthetic ? 0 : static_cast<int>(style)];
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) return glyph;
  FT_UInt index = FT_Get_Char_Index(face, codepoint);
  // Characters the font lacks are shown as '?', cached under their own code point.
  if (index == 0) index = FT_Get_Char_Index(face, '?');
  // Light hinting keeps the letter shapes and only snaps them to the pixel
  // rows, which reads best at these sizes.
  if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_LIGHT) != 0) return glyph;
  FT_GlyphSlot slot = face->glyph;
  if (synthetic && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // The strength is in 64ths of a pixel, so size 12 thickens strokes by 36/64. It has to come
    // before rendering, while the glyph is still an outline.
    FT_Outline_Embolden(&slot->outline, size * 3);
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_LIGHT) != 0) return glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.width = static_cast<int32_t>(bitmap.width);
  glyph.height = static_cast<int32_t>(bitmap.rows);
  // Advances are in 64ths too, and adding 32 rounds to whole pixels: 480 (7.5 pixels) becomes 8.
  // Synthetic bold gets one more pixel for its thicker strokes.
  glyph.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6) + (synthetic ? 1 : 0);
  glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.height);
  for (int32_t row = 0; row < glyph.height; ++row) {
    // FreeType's row pitch may differ from the width, so rows are copied one by one into the
    // packed array.
    const uint8_t* source = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
    std::copy(source, source + glyph.width, glyph.coverage.begin() + row * glyph.width);
  }
  return glyph;
}

void BlitGlyph(Canvas* canvas, const Glyph& glyph, int32_t x, int32_t y, uint32_t color) {
  for (int32_t row = 0; row < glyph.height; ++row) {
    for (int32_t column = 0; column < glyph.width; ++column) {
      uint8_t alpha = glyph.coverage[static_cast<size_t>(row) * glyph.width + column];
      if (alpha != 0) BlendPixel(canvas, x + column, y + row, color, alpha);
    }
  }
}

}  // namespace

Fonts* FontsCreate(std::string* error) {
  Fonts* fonts = new Fonts;
  if (FT_Init_FreeType(&fonts->library) != 0) {
    if (error) *error = "cannot start the FreeType library";
    delete fonts;
    return nullptr;
  }
  std::string tried;
  fonts->faces[0] = OpenFirst(fonts->library, REGULAR_PATHS, std::size(REGULAR_PATHS), &tried);
  if (!fonts->faces[0]) {
    if (error) *error = "no usable font found (install fonts-dejavu-core); tried " + tried;
    // FontsDestroy copes with a half-built object, so the library is closed here as well.
    FontsDestroy(fonts);
    return nullptr;
  }
  fonts->faces[1] = OpenFirst(fonts->library, BOLD_PATHS, std::size(BOLD_PATHS), nullptr);
  // A missing bold face is not an error: LoadGlyph thickens the regular one instead.
  fonts->emboldenRegular = fonts->faces[1] == nullptr;
  return fonts;
}

void FontsDestroy(Fonts* fonts) {
  if (!fonts) return;
  // Faces go first, because closing the library would free them as well.
  for (FT_Face face : fonts->faces) {
    if (face) FT_Done_Face(face);
  }
  if (fonts->library) FT_Done_FreeType(fonts->library);
  delete fonts;
}

// y is the baseline, not the top of the text. The result is the distance the pen moved, equal to
// TextWidth for the same text.
int32_t DrawText(Canvas* canvas, Fonts* fonts, const TextStyle& style, int32_t x, int32_t y,
                 std::string_view text) {
  int32_t penX = x;
  for (size_t i = 0; i < text.size();) {
    const Glyph& glyph = LoadGlyph(fonts, style.style, style.size, NextCodepoint(text, &i));
    BlitGlyph(canvas, glyph, penX + glyph.left, y - glyph.top, style.color);
    penX += glyph.advance;
  }
  return penX - x;
}

int32_t TextWidth(Fonts* fonts, FontStyle style, int32_t size, std::string_view text) {
  int32_t width = 0;
  for (size_t i = 0; i < text.size();) {
    width += LoadGlyph(fonts, style, size, NextCodepoint(text, &i)).advance;
  }
  return width;
}

std::string ElideText(Fonts* fonts, FontStyle style, int32_t size, std::string_view text,
                      int32_t maxWidth) {
  if (TextWidth(fonts, style, size, text) <= maxWidth) return std::string(text);
  // Room for the dots is set aside first: with maxWidth 60 and dots 12 wide, 48 remain, enough for
  // six letters of 7 pixels. If the dots alone do not fit, room is negative and the result is just
  // "...".
  int32_t room = maxWidth - TextWidth(fonts, style, size, "...");
  std::string kept;
  int32_t width = 0;
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    int32_t advance = LoadGlyph(fonts, style, size, NextCodepoint(text, &i)).advance;
    if (width + advance > room) break;
    width += advance;
    // Copies the original bytes, so multi-byte characters are kept whole or dropped whole.
    kept.append(text.substr(start, i - start));
  }
  while (!kept.empty() && kept.back() == ' ') kept.pop_back();
  return kept + "...";
}

// Fills each line greedily and breaks at its last space, or inside a word that has none before it.
// Empty text gives one empty line.
std::vector<std::string> WrapText(Fonts* fonts, FontStyle style, int32_t size,
                                  std::string_view text, int32_t maxWidth) {
  std::vector<std::string> lines(1);
  int32_t lineWidth = 0;
  size_t lastSpace = std::string::npos;  // in lines.back()
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    uint32_t codepoint = NextCodepoint(text, &i);
    if (codepoint == '\n') {
      lines.emplace_back();
      lineWidth = 0;
      lastSpace = std::string::npos;
      continue;
    }
    std::string_view character = text.substr(start, i - start);
    int32_t advance = LoadGlyph(fonts, style, size, codepoint).advance;
    // A character wider than maxWidth still gets placed, because an empty line accepts it;
    // otherwise a blank line would come before it.
    if (!lines.back().empty() && lineWidth + advance > maxWidth) {
      std::string carried;
      std::string& line = lines.back();
      if (codepoint != ' ' && lastSpace != std::string::npos) {
        // Moves the unfinished word down: if "one two" overflows at 'w', the line "one t" becomes
        // "one" and "t" starts the next. The copy is taken before push_back, which may invalidate
        // the reference to the line.
        carried = line.substr(lastSpace + 1);
        line.erase(lastSpace);
      }
      lines.push_back(carried);
      lineWidth = TextWidth(fonts, style, size, carried);
      lastSpace = std::string::npos;
      if (codepoint == ' ') continue;  // a break swallows the space
    }
    // Recorded before the append, so it is the index of the space itself.
    if (codepoint == ' ') lastSpace = lines.back().size();
    lines.back().append(character);
    lineWidth += advance;
  }
  return lines;
}
