#pragma once
// The About dialog (template "ABOUT"), run modally over the main window, and
// the routine that centres a window over its owner or the screen.
// GUI thread only.
#include <windows.h>

// Closed by OK or Enter alone: Esc and the close box (IDCANCEL) leave it open.
void RunAboutDialog(HINSTANCE instance, HWND owner);

// Centres over the owner's (or parent's) window rectangle when the window fits
// strictly inside it, else over the screen.
void CenterWindow(HWND window);
