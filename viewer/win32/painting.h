#pragma once
// WM_PAINT of the main window: the skin pieces whose area the paint rectangle
// reaches, then the screen from the display bitmap of the current colour mode.
// GUI thread only.
#include <windows.h>

#include "viewer/win32/device_session.h"
#include "viewer/win32/viewer_display.h"

// `instance` holds the string table of the session's notice line.
void PaintMainWindow(HWND window, HINSTANCE instance, const ViewerDisplay& display,
                     const ViewerSession& session);
