#include "viewer/core/hot_spots.h"

// In table order; the loop below relies on the order only for the order of
// the posted messages, as the rectangles do not overlap.
const HotSpot HOT_SPOTS[HOT_SPOT_COUNT] = {
    {261, 15, 15, 15, 0},      // power button: closes the viewer
    {64, 423, 23, 23, 0xC1},   // application button 1
    {102, 415, 23, 23, 0xC2},  // application button 2
    {225, 415, 23, 23, 0xC3},  // application button 3
    {259, 423, 23, 23, 0xC4},  // application button 4
    {153, 420, 43, 20, 38},    // navigation pad, up
    {153, 495, 43, 20, 40},    // navigation pad, down
    {116, 446, 24, 46, 37},    // navigation pad, left
    {203, 446, 24, 46, 39},    // navigation pad, right
    {153, 447, 44, 40, 0x86},  // navigation pad, centre (action)
    {0, 50, 18, 39, 0xC5},     // button on the left edge of the case
};

PicturePoint clientToPicture(uint32_t lParam, const ViewState& view) {
  const int32_t cx = static_cast<int32_t>(lParam & 0xFFFFu);
  const int32_t cy = static_cast<int32_t>(lParam >> 16);
  // A scale outside 1..2 never comes from the window; keep the division safe anyway.
  const int32_t scale = view.scale > 0 ? view.scale : 1;
  return PicturePoint{cx / scale, (cy - view.toolbarHeight) / scale};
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
