#include "viewer/win32/display_buffers.h"

#include "codec/palette.h"
#include "protocol/limits.h"
#include "viewer/core/block.h"

namespace {

BITMAPINFO* InfoOf(const DisplayBuffers& buffers) {
  return reinterpret_cast<BITMAPINFO*>(buffers.bitmapInfo);
}

HBITMAP CreateSection(BITMAPINFO* info, void** bits) {
  *bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, bits, nullptr, 0);
  if (section == nullptr) *bits = nullptr;
  return section;
}

}  // namespace

bool CreateDisplayBuffers(DisplayBuffers& buffers) {
  buffers.bitmapInfo = BlockAllocate(BITMAP_INFO_BYTES);
  if (buffers.bitmapInfo == nullptr) return false;
  BITMAPINFO* info = InfoOf(buffers);
  BITMAPINFOHEADER& header = info->bmiHeader;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = SCREEN_WIDTH;
  header.biHeight = -SCREEN_HEIGHT;  // top-down: row 0 is the top of the screen
  header.biPlanes = 1;
  header.biBitCount = 16;
  header.biCompression = BI_RGB;
  buffers.highColorDib = CreateSection(info, &buffers.highColorBits);

  header.biBitCount = 4;
  for (int i = 0; i < 16; ++i) {
    info->bmiColors[i].rgbRed = LOW_COLOR_PALETTE[i].red;
    info->bmiColors[i].rgbGreen = LOW_COLOR_PALETTE[i].green;
    info->bmiColors[i].rgbBlue = LOW_COLOR_PALETTE[i].blue;
    info->bmiColors[i].rgbReserved = 0;
  }
  buffers.lowColorDib = CreateSection(info, &buffers.lowColorBits);
  return buffers.highColorDib != nullptr && buffers.lowColorDib != nullptr;
}

void ReleaseDisplayBuffers(DisplayBuffers& buffers) {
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
