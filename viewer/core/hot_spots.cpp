/*
 * Turns a client point into a picture point and tries it against the skin's table of drawn
 * buttons, answering each hit through the optional effect callbacks.
 */
#include "viewer/core/hot_spots.h"

PicturePoint clientToPicture(int32_t x, int32_t y, const ViewState& view) {
  // The toolbar comes off before the zoom mapping because its height is in client pixels.
  return PicturePoint{ClientToPicture(x, view), ClientToPicture(y - view.toolbarHeight, view)};
}

namespace {

bool contains(const HotSpot& spot, PicturePoint p) {
  // Right and bottom edges are outside: x 10 with width 5 covers 10 to 14.
  return spot.x <= p.x && p.x < spot.x + spot.width && spot.y <= p.y &&
         p.y < spot.y + spot.height;
}

void press(const HotSpot& spot, const ViewerEffects& effects) {
  if (effects.beep != nullptr) effects.beep(effects.context);
  if (spot.key == 0) {
    if (effects.close != nullptr) effects.close(effects.context);
    return;
  }
  if (effects.postKeyDown != nullptr) effects.postKeyDown(effects.context, spot.key);
  if (effects.postKeyUp != nullptr) effects.postKeyUp(effects.context, spot.key);
}

}  // namespace

bool hitTestHotSpots(const ViewState& view, const ViewerEffects& effects, int32_t x, int32_t y) {
  const PicturePoint point = clientToPicture(x, y, view);
  bool hit = false;
  for (const HotSpot& spot : HOT_SPOTS) {
    if (!contains(spot, point)) continue;
    press(spot, effects);
    hit = true;
  }
  return hit;
}
