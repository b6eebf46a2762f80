#pragma once
// The main window's size: the client holds the toolbar and the picture at the
// chosen scale, or at the largest zoom that fits the monitor's work area, and
// the window is kept on that work area.
//
// Called on the GUI thread.
#include <windows.h>

#include "viewer/core/view_state.h"

// The style the frame is reckoned with (the window has no menu).
constexpr DWORD MAIN_FRAME_STYLE = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The window size whose client is exactly this rectangle.
SIZE WindowSizeFor(const ClientRect& client);

// The scale to start at: 2 from 150 % (144 dots an inch) up, else 1.
int32_t InitialScaleForDesktop();

// Sets view.zoom for view.scale on the window's monitor, then sizes the
// window to it and moves it back onto the work area where it stood off it.
void FitWindowToView(HWND window, ViewState& view);
