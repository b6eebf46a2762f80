#pragma once
// The core's platform effects for the main window: GetTickCount, messages
// posted to the window, MessageBeep, and the device link. GUI thread only.
#include "viewer/win32/viewer_globals.h"

// Points Viewer().effects at the window and the link.
void BindPlatformEffects(ViewerGlobals& viewer, HWND window);
