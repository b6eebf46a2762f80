/*
 * Checks the arithmetic between picture pixels and client pixels, and the window sizes and zoom
 * derived from it. Each test builds a ViewState with ViewAt and passes it to the functions under
 * test. Zoom is in thousandths, so 2000 means two client pixels for each picture pixel, and a zoom
 * of 0 falls back to the whole scale.
 */
#include <gtest/gtest.h>

#include "viewer/core/view_state.h"

namespace {

ViewState ViewAt(int32_t scale, int32_t zoom, bool skin = true) {
  ViewState view;
  view.scale = scale;
  view.zoom = zoom;
  view.skin = skin;
  view.toolbarHeight = 28;
  return view;
}

// Every client pixel a picture pixel is drawn over maps back to that pixel,
// and together they tile the client without gaps.
TEST(ViewState, ClientPixelsMapBackToThePicturePixelDrawnThere) {
  // The uneven zooms matter most, since there the pixels differ in width by rounding. At 250
  // several picture pixels share one client pixel, so some have start == end and the inner loop
  // skips them.
  for (int32_t zoom : {1000, 2000, 1333, 1517, 999, 250}) {
    const ViewState view = ViewAt(2, zoom);
    int32_t expectedStart = 0;
    for (int32_t p = 0; p < SKIN_PICTURE_HEIGHT; ++p) {
      const int32_t start = PictureToClient(p, view);
      const int32_t end = PictureToClient(p + 1, view);
      // Each pixel must start where the one before ended, which rules out both gaps and overlaps.
      ASSERT_EQ(start, expectedStart) << "zoom " << zoom << " pixel " << p;
      for (int32_t c = start; c < end; ++c) ASSERT_EQ(ClientToPicture(c, view), p) << zoom;
      expectedStart = end;
    }
  }
}

TEST(ViewState, WholeScalesAreThePlainProducts) {
  const ViewState unset = ViewAt(2, 0);
  EXPECT_EQ(ShownZoom(unset), 2000);
  const ClientRect screen = ScreenAreaFor(unset);
  EXPECT_EQ(screen.left, SKIN_SCREEN_X * 2);
  EXPECT_EQ(screen.top, 28 + SKIN_SCREEN_Y * 2);
  EXPECT_EQ(screen.right - screen.left, SCREEN_WIDTH * 2);
  // Without the skin the client area is the bare screen below the toolbar, hence 28 +
  // SCREEN_HEIGHT.
  const ClientRect client = ClientSizeFor(ViewAt(1, 0, false));
  EXPECT_EQ(client.top, 0);
  EXPECT_EQ(client.right, SCREEN_WIDTH);
  EXPECT_EQ(client.bottom, 28 + SCREEN_HEIGHT);
}

TEST(ViewState, FittingZoomIsTheLargestThatFitsUpToTheChosenScale) {
  struct Case {
    int32_t scale;
    bool skin;
    int32_t maxWidth;
    int32_t maxHeight;
    int32_t zoom;
  };
  const Case cases[] = {
      {2, true, 1400, 1200, 2000},  // fits: the scale itself
      {1, true, 1024, 740, 1000},
      {2, true, 1024, 740, 1328},   // (740 - 28) * 1000 / 536
      {2, true, 500, 1200, 1457},   // bounded by the width: 500 * 1000 / 343
      {2, false, 1024, 600, 1787},  // the bare screen: (600 - 28) * 1000 / 320
      {2, true, 40, 40, 250},       // never below a quarter
  };
  for (const Case& c : cases) {
    ViewState view = ViewAt(c.scale, 0, c.skin);
    // The toolbar is not zoomed, so its 28 pixels come off the height first; the quotient is then
    // rounded down, as rounding up could overshoot the limit.
    const int32_t zoom = FittingZoom(view, c.maxWidth, c.maxHeight);
    EXPECT_EQ(zoom, c.zoom) << c.maxWidth << "x" << c.maxHeight;
    view.zoom = zoom;
    // At the floor of 250 the window may be larger than the limits, as with 40 x 40, so the fit is
    // checked only above it.
    if (zoom > 250) {
      const ClientRect client = ClientSizeFor(view);
      EXPECT_LE(client.right, c.maxWidth);
      EXPECT_LE(client.bottom, c.maxHeight);
    }
  }
}

}  // namespace
