#pragma once
// What the main window shows: the view settings, the case's pieces, and the
// handheld's screen as the frame mirror keeps it in the display bitmaps.
//
// GUI thread only. InitDisplay at start-up, before the window; then, once the
// window is shown, CreateScreenBitmaps; DestroyDisplay at shutdown.
#include <windows.h>

#include "viewer/core/case_layout.h"
#include "viewer/core/frame_mirror.h"
#include "viewer/core/view_state.h"
#include "viewer/win32/display_buffers.h"

// The case's pieces, in the order of SKIN_PIECES ("kestrane_" + its name).
struct SkinBitmaps {
  HBITMAP pieces[SKIN_PIECE_COUNT] = {};
};

struct ViewerDisplay {
  ViewState view;
  SkinBitmaps skin;
  DisplayBuffers buffers;
  FrameMirror mirror;  // writes into the buffers' bits once both exist
};

// Loads the case's pieces from the program's resources; a missing one is
// left out of the paint.
void InitDisplay(ViewerDisplay& display, HINSTANCE instance);

// The display bitmaps and the mirror over them. A failed allocation leaves
// the screen area as it is: the mirror does nothing without its buffers and
// painting skips a missing bitmap.
void CreateScreenBitmaps(ViewerDisplay& display);

void DestroyDisplay(ViewerDisplay& display);

// The screen area of the client, invalidated (erasing its background or not).
void InvalidateScreenArea(HWND window, const ViewerDisplay& display, bool erase);
