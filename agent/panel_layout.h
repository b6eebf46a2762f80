#pragma once
// Whether the panel the display reports is one the capture can read: 240 x
// 320 pixels of 16-bit 5-6-5 colour, one of its steps a pixel (2 bytes) and
// the other a whole line or more, in either direction and either orientation
// (columns or rows as the panel's lines, padding after each line allowed).
// Anything else would make the capture read outside the frame buffer or
// send colours the viewer cannot show.
#include "agent/ce_platform.h"
#include "agent/delta_image.h"

// Null when the panel is usable, with its steps in *steps; otherwise the
// debug line (a wide string ending in a line feed) that says why not, and
// *steps is left as it was.
const wchar_t* CheckPanelLayout(const GXDisplayProperties& properties, PanelSteps* steps);
