#pragma once
// The panel as the stand-in gx.dll reports it: GXGetDisplayProperties's
// record, returned by value, with the Windows types of its own headers (the
// agent's declaration in agent/ce_platform.h cannot be included beside
// windows.h). The test program hands one to StandInGxUseLayout.
#include <windows.h>

struct DisplayProperties {
  DWORD cxWidth;
  DWORD cyHeight;
  LONG cbxPitch;  // bytes from a pixel to its right neighbour
  LONG cbyPitch;  // bytes from a pixel to the one below
  LONG cBPP;
  DWORD ffFormat;
};
