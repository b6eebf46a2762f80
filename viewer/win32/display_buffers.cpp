/*
 * Creates, greys and frees the bitmaps that hold the handheld's screen, as memory that both GDI
 * and the program can address. CreateDisplayBuffers comes first and makes a 16-bit and a 4-bit
 * section, whose pixels the frame mirror writes. CreateGreyedCopy then reads the section of the
 * current colour mode and writes a greyed picture into a third one, leaving its source untouched.
 * ReleaseDisplayBuffers deletes the sections, which also ends the life of their bits.
 */
#include "viewer/win32/display_buffers.h"

#include "codec/palette.h"
#include "codec/rgb565.h"
#include "protocol/limits.h"
#include "viewer/core/block.h"

namespace {

BITMAPINFO* InfoOf(const DisplayBuffers& buffers) {
  return reinterpret_cast<BITMAPINFO*>(buffers.bitmapInfo);
}

// On failure both the handle and the bits come back null, so CreateGreyedCopy can test the bits
// alone.
HBITMAP CreateSection(BITMAPINFO* info, void** bits) {
  *bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, bits, nullptr, 0);
  if (section == nullptr) *bits = nullptr;
  return section;
}

void SetScreenHeader(BITMAPINFOHEADER& header, WORD bitCount, DWORD compression) {
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = SCREEN_WIDTH;
  header.biHeight = -SCREEN_HEIGHT;  // top-down: row 0 is the top of the screen
  header.biPlanes = 1;
  header.biBitCount = bitCount;
  header.biCompression = compression;
}

// A 16-bit section in the handheld's own 5-6-5 layout (bit fields), so the
// pixels shown are exactly the handheld's: a plain 16-bit section is 5-5-5
// and would drop green's lowest bit.
HBITMAP CreateHighColorSection(void** bits) {
  // BI_BITFIELDS makes GDI read three DWORD masks where a colour table would start, so they must
  // follow the header directly.
  struct {
    BITMAPINFOHEADER header;
    DWORD masks[3];
  } info{};
  SetScreenHeader(info.header, 16, BI_BITFIELDS);
  info.masks[0] = RGB565_RED_MASK;
  info.masks[1] = RGB565_GREEN_MASK;
  info.masks[2] = RGB565_BLUE_MASK;
  return CreateSection(reinterpret_cast<BITMAPINFO*>(&info), bits);
}

}  // namespace

bool CreateDisplayBuffers(DisplayBuffers& buffers) {
  buffers.bitmapInfo = BlockAllocate(BITMAP_INFO_BYTES);
  if (buffers.bitmapInfo == nullptr) return false;
  buffers.highColorDib = CreateHighColorSection(&buffers.highColorBits);
  BITMAPINFO* info = InfoOf(buffers);
  SetScreenHeader(info->bmiHeader, 4, BI_RGB);
  for (int i = 0; i < 16; ++i) {
    info->bmiColors[i].rgbRed = LOW_COLOR_PALETTE[i].red;
    info->bmiColors[i].rgbGreen = LOW_COLOR_PALETTE[i].green;
    info->bmiColors[i].rgbBlue = LOW_COLOR_PALETTE[i].blue;
    info->bmiColors[i].rgbReserved = 0;
  }
  buffers.lowColorDib = CreateSection(info, &buffers.lowColorBits);
  return buffers.highColorDib != nullptr && buffers.lowColorDib != nullptr;
}

uint16_t GreyedPixel(uint32_t red5, uint32_t green5, uint32_t blue5) {
  // Luminance, then halved and lifted a little: plainly grey, still legible.
  const uint32_t luma = (red5 * 77 + green5 * 150 + blue5 * 29) >> 8;
  // The weights add up to 256, so luma stays within 0 to 31 and grey within 6 to 21, which fits
  // five bits. White (31, 31, 31) gives luma 31, grey 21, green6 43 and the pixel 0xAD75.
  const uint32_t grey = 6 + luma / 2;
  const uint32_t green6 = (grey << 1) | (grey >> 4);  // the same level in six bits
  return static_cast<uint16_t>((grey << 11) | (green6 << 5) | grey);
}

namespace {

void GreyHighColor(const uint16_t* source, uint16_t* target) {
  // One running index covers the whole picture: a row of 240 pixels takes 480 bytes, a multiple of
  // four, so the DIB has no row padding.
  for (int32_t i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i) {
    const uint16_t p = source[i];
    target[i] = GreyedPixel(p >> 11, (p >> 6) & 31u, p & 31u);  // green's top five bits
  }
}

void GreyLowColor(const uint8_t* source, uint16_t* target) {
  for (int32_t i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i) {
    // Two pixels share a byte, the left one in the high nibble: pixel 5 is the low nibble of byte
    // 2.
    const uint8_t pair = source[i / 2];
    const PaletteColor& c = LOW_COLOR_PALETTE[(i & 1) != 0 ? (pair & 0x0F) : (pair >> 4)];
    target[i] = GreyedPixel(c.red >> 3u, c.green >> 3u, c.blue >> 3u);
  }
}

}  // namespace

bool CreateGreyedCopy(DisplayBuffers& buffers, ColorMode mode) {
  // A failed attempt leaves the handle null, so the next call tries again; once made, the section
  // is overwritten in place.
  if (buffers.greyedDib == nullptr) buffers.greyedDib = CreateHighColorSection(&buffers.greyedBits);
  if (buffers.greyedBits == nullptr) return false;
  auto* target = static_cast<uint16_t*>(buffers.greyedBits);
  if (mode == ColorMode::Low && buffers.lowColorBits != nullptr) {
    GreyLowColor(static_cast<const uint8_t*>(buffers.lowColorBits), target);
  } else if (mode == ColorMode::High && buffers.highColorBits != nullptr) {
    GreyHighColor(static_cast<const uint16_t*>(buffers.highColorBits), target);
  } else {
    // With no source bits for this mode the picture is an even dark grey, 0x3186.
    for (int32_t i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i) target[i] = GreyedPixel(0, 0, 0);
  }
  GdiFlush();  // the section's bits are read by the next paint
  return true;
}

// GDI does not delete a bitmap that is still selected into a device context, so painting must have
// let go of them first.
void ReleaseDisplayBuffers(DisplayBuffers& buffers) {
  if (buffers.greyedDib != nullptr) DeleteObject(buffers.greyedDib);
  buffers.greyedDib = nullptr;
  buffers.greyedBits = nullptr;
  if (buffers.lowColorDib != nullptr) DeleteObject(buffers.lowColorDib);
  if (buffers.highColorDib != nullptr) DeleteObject(buffers.highColorDib);
  buffers.lowColorDib = buffers.highColorDib = nullptr;
  buffers.lowColorBits = buffers.highColorBits = nullptr;
  BlockRelease(buffers.bitmapInfo);
  buffers.bitmapInfo = nullptr;
}

HBITMAP CurrentDisplayBitmap(const DisplayBuffers& buffers, ColorMode mode) {
  return mode == ColorMode::Low ? buffers.lowColorDib : buffers.highColorDib;
}
