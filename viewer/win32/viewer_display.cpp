/*
 * Loads and frees the bitmaps behind the window's picture, points the frame mirror at the display
 * buffers' pixels, and marks the screen area for repainting.
 */
#include "viewer/win32/viewer_display.h"

#include <string>

void InitDisplay(ViewerDisplay& display, HINSTANCE instance) {
  for (int32_t i = 0; i < SKIN_PIECE_COUNT; ++i) {
    const std::string name = std::string("kestrane_") + SKIN_PIECES[i].name;
    display.skin.pieces[i] = LoadBitmapA(instance, name.c_str());
  }
}

void CreateScreenBitmaps(ViewerDisplay& display) {
  CreateDisplayBuffers(display.buffers);
  // Nonzero counts as success here. The mirror then borrows the buffers' pixel memory, so the
  // buffers have to be created first.
  if (CreateFrameMirror(&display.mirror) != 0) {
    display.mirror.highColorPixels = static_cast<uint16_t*>(display.buffers.highColorBits);
    display.mirror.lowColorPixels = static_cast<uint8_t*>(display.buffers.lowColorBits);
  }
}

void DestroyDisplay(ViewerDisplay& display) {
  ReleaseDisplayBuffers(display.buffers);
  for (HBITMAP& bitmap : display.skin.pieces) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    // Cleared so that a repeated call does not delete the same handle twice.
    bitmap = nullptr;
  }
  ReleaseFrameMirror(&display.mirror);
}

void InvalidateScreenArea(HWND window, const ViewerDisplay& display, bool erase) {
  const ClientRect area = ScreenAreaFor(display.view);
  RECT rect = {area.left, area.top, area.right, area.bottom};
  InvalidateRect(window, &rect, erase ? TRUE : FALSE);
}
