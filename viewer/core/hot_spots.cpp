#include "viewer/core/hot_spots.h"

PicturePoint clientToPicture(uint32_t lParam, const ViewState& view) {
  const int32_t cx = static_cast<int32_t>(lParam & 0xFFFFu);
  const int32_t cy = static_cast<int32_t>(lParam >> 16);
  return PicturePoint{ClientToPicture(cx, view), ClientToPicture(cy - view.toolbarHeight, view)};
}

namespace {

bool contains(const HotSpot& spot, PicturePoint p) {
  return spot.x <= p.x && p.x < spot.x + spot.width && spot.y <= p.y &&
         p.y < spot.y + spot.height;
}

void press(const HotSpot& spot, const ViewerEffects& effects) {
  if (effects.beep != nullptr) effects.beep(effects.context);
  if (spot.key == 0) {
    if (effects.postClose != nullptr) effects.postClose(effects.context);
    return;
  }
  if (effects.postKeyDown != nullptr) effects.postKeyDown(effects.context, spot.key);
  if (effects.postKeyUp != nullptr) effects.postKeyUp(effects.context, spot.key);
}

}  // namespace

bool hitTestHotSpots(const ViewState& view, const ViewerEffects& effects, uint32_t lParam) {
  const PicturePoint point = clientToPicture(lParam, view);
  bool hit = false;
  for (const HotSpot& spot : HOT_SPOTS) {
    if (!contains(spot, point)) continue;
    press(spot, effects);
    hit = true;
  }
  return hit;
}
