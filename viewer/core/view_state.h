#pragma once
// The view settings, and where the handheld's screen lies in the client area.
#include <cstdint>

#include "protocol/limits.h"
#include "viewer/core/case_layout.h"

struct ViewState {
  int32_t scale = 1;                     // 1 or 2
  bool skin = true;                      // draw the case around the screen
  ColorMode colorMode = ColorMode::High;
  int32_t toolbarHeight = 0;             // measured once when the window is created
};

// Client-area rectangle, right and bottom exclusive.
struct ClientRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// The screen area of the client, which a frame update invalidates whole.
inline ClientRect ScreenAreaFor(const ViewState& view) {
  const int32_t s = view.scale;
  ClientRect area;
  area.left = view.skin ? SKIN_SCREEN_X * s : 0;
  area.top = view.toolbarHeight + (view.skin ? SKIN_SCREEN_Y * s : 0);
  area.right = area.left + SCREEN_WIDTH * s;
  area.bottom = area.top + SCREEN_HEIGHT * s;
  return area;
}

// The client rectangle for a scale and skin setting: the toolbar's measured
// height over the whole picture (the case, or the bare screen), so nothing of the case or the screen is cut.
inline ClientRect ClientSizeFor(const ViewState& view) {
  const int32_t s = view.scale;
  ClientRect rect;
  rect.right = (view.skin ? SKIN_PICTURE_WIDTH : SCREEN_WIDTH) * s;
  rect.bottom = view.toolbarHeight + (view.skin ? SKIN_PICTURE_HEIGHT : SCREEN_HEIGHT) * s;
  return rect;
}
