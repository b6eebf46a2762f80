#pragma once
// WM_PAINT of the main window: the skin pieces whose area the paint rectangle
// reaches, then the screen from the display bitmap of the current colour mode.
// GUI thread only.
#include <windows.h>

void PaintMainWindow(HWND window);
