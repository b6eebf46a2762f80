#pragma once
// The hardware buttons drawn in the skin: a click on one presses that button
// on the handheld (posted key down and up), and the drawn power button closes
// the viewer (posted WM_CLOSE).
//
// Called by input forwarding on the GUI thread, only while the skin is shown.
#include <cstdint>

#include "viewer/core/case_layout.h"
#include "viewer/core/view_state.h"
#include "viewer/core/viewer_effects.h"

// The picture point of a mouse message's lParam: x and y - toolbarHeight
// mapped through the shown zoom (ClientToPicture). Skin offsets are not taken
// off here.
struct PicturePoint {
  int32_t x;
  int32_t y;
};
PicturePoint clientToPicture(uint32_t lParam, const ViewState& view);

// Tests every entry in table order without stopping at a hit; each hit beeps,
// then posts WM_CLOSE (entry 0) or WM_KEYDOWN then WM_KEYUP with the entry's
// key. True when at least one entry was hit.
bool hitTestHotSpots(const ViewState& view, const ViewerEffects& effects, uint32_t lParam);
