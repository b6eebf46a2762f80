#pragma once
// The view settings, and where the handheld's screen lies in the client area.
#include <cstdint>

#include "protocol/limits.h"
#include "viewer/core/case_layout.h"

// The picture's size at zoom 1000 (scale 1).
constexpr int32_t ZOOM_ONE = 1000;

struct ViewState {
  int32_t scale = 1;                     // 1 or 2, as chosen
  // What the picture is drawn at, in thousandths: 1000 * scale, or less when
  // the chosen scale does not fit the monitor's work area. 0 reads as
  // 1000 * scale.
  int32_t zoom = 0;
  bool skin = true;                      // draw the case around the screen
  ColorMode colorMode = ColorMode::High;
  int32_t toolbarHeight = 0;             // measured once when the window is created
};

inline int32_t ShownZoom(const ViewState& view) {
  if (view.zoom > 0) return view.zoom;
  return ZOOM_ONE * (view.scale > 0 ? view.scale : 1);
}

// Picture pixel p covers client pixels PictureToClient(p) up to, not
// including, PictureToClient(p + 1); ClientToPicture maps each of them back to
// p. So a point maps to the pixel drawn under it at any zoom, and at a whole
// scale both are the plain multiplication and division.
inline int32_t PictureToClient(int32_t picture, const ViewState& view) {
  const int64_t scaled = static_cast<int64_t>(picture) * ShownZoom(view);
  return static_cast<int32_t>(scaled >= 0 ? (scaled + ZOOM_ONE - 1) / ZOOM_ONE
                                          : -((-scaled) / ZOOM_ONE));
}

// Truncating toward zero, as the division at a whole scale always has: a
// point left of or above the picture only comes under mouse capture, where
// it is clamped to the screen's edge anyway.
inline int32_t ClientToPicture(int32_t client, const ViewState& view) {
  return static_cast<int32_t>(static_cast<int64_t>(client) * ZOOM_ONE / ShownZoom(view));
}

// Client-area rectangle, right and bottom exclusive.
struct ClientRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Where the picture rectangle (x, y, width, height) lies in the client.
inline ClientRect ClientRectOfPicture(const ViewState& view, int32_t x, int32_t y, int32_t width,
                                      int32_t height) {
  ClientRect rect;
  rect.left = PictureToClient(x, view);
  rect.top = view.toolbarHeight + PictureToClient(y, view);
  rect.right = PictureToClient(x + width, view);
  rect.bottom = view.toolbarHeight + PictureToClient(y + height, view);
  return rect;
}

// The screen area of the client, which a frame update invalidates whole.
inline ClientRect ScreenAreaFor(const ViewState& view) {
  return ClientRectOfPicture(view, view.skin ? SKIN_SCREEN_X : 0, view.skin ? SKIN_SCREEN_Y : 0,
                             SCREEN_WIDTH, SCREEN_HEIGHT);
}

// The client rectangle for a view: the toolbar's measured height over the
// whole picture (the case, or the bare screen), so nothing of either is cut.
inline ClientRect ClientSizeFor(const ViewState& view) {
  ClientRect rect = ClientRectOfPicture(view, 0, 0, view.skin ? SKIN_PICTURE_WIDTH : SCREEN_WIDTH,
                                        view.skin ? SKIN_PICTURE_HEIGHT : SCREEN_HEIGHT);
  rect.top = 0;  // from the client's top, over the toolbar
  return rect;
}

// The largest zoom, at most the chosen scale's, at which the view's client
// fits within maxWidth x maxHeight client pixels; never below a quarter, so a
// tiny work area still gets a picture one can use.
inline int32_t FittingZoom(const ViewState& view, int32_t maxWidth, int32_t maxHeight) {
  const int32_t width = view.skin ? SKIN_PICTURE_WIDTH : SCREEN_WIDTH;
  const int32_t height = view.skin ? SKIN_PICTURE_HEIGHT : SCREEN_HEIGHT;
  int64_t zoom = ZOOM_ONE * static_cast<int64_t>(view.scale > 0 ? view.scale : 1);
  const int64_t byWidth = static_cast<int64_t>(maxWidth) * ZOOM_ONE / width;
  const int64_t byHeight = static_cast<int64_t>(maxHeight - view.toolbarHeight) * ZOOM_ONE / height;
  if (byWidth < zoom) zoom = byWidth;
  if (byHeight < zoom) zoom = byHeight;
  return zoom < ZOOM_ONE / 4 ? ZOOM_ONE / 4 : static_cast<int32_t>(zoom);
}
