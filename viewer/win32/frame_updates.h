#pragma once
// Frame requests of the main window: one exchange with the agent in the
// current colour mode, the display bitmap brought up to date, and the screen
// area invalidated when something changed. GUI thread only.
#include <windows.h>

// Timer 1.
void FetchCurrentFrame(HWND window);

// IDM_REFRESH: both ends forget the screen, so the next frame is whole.
void RefreshScreen(HWND window);
