#pragma once
// The hardware buttons drawn in the skin: a click on one presses that button
// on the handheld (key down and up, through the effects), and the drawn power
// button closes the viewer.
//
// Called by input forwarding on the GUI thread, only while the skin is shown.
#include <cstdint>

#include "viewer/core/case_layout.h"
#include "viewer/core/view_state.h"
#include "viewer/core/viewer_effects.h"

// The picture point of client point (x, y): x and y - toolbarHeight mapped
// through the shown zoom (ClientToPicture). Skin offsets are not taken off
// here.
struct PicturePoint {
  int32_t x;
  int32_t y;
};
PicturePoint clientToPicture(int32_t x, int32_t y, const ViewState& view);

// Tests every entry in table order without stopping at a hit at client point
// (x, y); each hit beeps, then asks to close (entry 0) or to post the entry's
// key down then up. True when at least one entry was hit.
bool hitTestHotSpots(const ViewState& view, const ViewerEffects& effects, int32_t x, int32_t y);
