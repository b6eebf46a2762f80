#include "viewer/win32/painting.h"

#include "viewer/win32/display_buffers.h"
#include "viewer/win32/gdi_guards.h"
#include "viewer/win32/viewer_globals.h"

namespace {

// Stretches the whole bitmap to (x, y, width, height) of the window.
void DrawBitmap(HDC target, HDC memory, HBITMAP bitmap, int x, int y, int width, int height) {
  if (bitmap == nullptr) return;
  BITMAP size{};
  if (GetObjectA(bitmap, sizeof(size), &size) == 0) return;
  SelectedObject selected(memory, bitmap);
  StretchBlt(target, x, y, width, height, memory, 0, 0, size.bmWidth, size.bmHeight, SRCCOPY);
}

void DrawScreen(HDC target, HDC memory, int x, int y, int scale) {
  const ViewerGlobals& viewer = Viewer();
  HBITMAP screen = CurrentDisplayBitmap(viewer.display, viewer.view.colorMode);
  DrawBitmap(target, memory, screen, x, y, SCREEN_WIDTH * scale, SCREEN_HEIGHT * scale);
}

// Each piece is drawn only when the paint rectangle `u` reaches it; a frame
// update, which invalidates the screen area alone, then blits nothing else.
void PaintWithSkin(HDC target, HDC memory, const RECT& u) {
  const ViewerGlobals& viewer = Viewer();
  const int s = viewer.view.scale;
  const int t = viewer.view.toolbarHeight;
  const SkinBitmaps& skin = viewer.skin;
  if (u.top < t + 70 * s) DrawBitmap(target, memory, skin.top, 0, t, 343 * s, 70 * s);
  const bool bezelRows = u.top < t + 395 * s && u.bottom > t + 70 * s;
  if (u.left < 53 * s && bezelRows) {
    DrawBitmap(target, memory, skin.left, 0, t + 70 * s, 53 * s, 325 * s);
  }
  if (u.right > 295 * s && bezelRows) {
    DrawBitmap(target, memory, skin.right, 292 * s, t + 70 * s, 50 * s, 325 * s);
  }
  if (u.bottom > t + 395 * s) {
    DrawBitmap(target, memory, skin.bottom, 0, t + 395 * s, 341 * s, 141 * s);
    RECT strip = {53 * s, t + 390 * s, 295 * s, t + 395 * s};
    FillRect(target, &strip, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  RECT opening = {53 * s, t + 70 * s, 295 * s, t + 390 * s};
  RECT overlap{};
  if (IntersectRect(&overlap, &u, &opening)) DrawScreen(target, memory, 53 * s, t + 70 * s, s);
}

}  // namespace

void PaintMainWindow(HWND window) {
  PaintSession paint(window);
  MemoryDc memory(paint.dc());
  if (memory.get() == nullptr) return;
  const ViewState& view = Viewer().view;
  if (view.skin) {
    PaintWithSkin(paint.dc(), memory.get(), paint.area());
  } else {
    DrawScreen(paint.dc(), memory.get(), 0, view.toolbarHeight, view.scale);
  }
}
