#pragma once
// The window's input messages, converted once into the core's portable
// events and handed to input forwarding: the one place where wParam and
// lParam are read for input. GUI thread only.
#include <windows.h>

#include "viewer/core/input_forwarding.h"

// WM_KEYDOWN, WM_KEYUP, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP,
// WM_LBUTTONDBLCLK, WM_CAPTURECHANGED and WM_KILLFOCUS; anything else is
// ignored. Takes and releases the mouse capture around a stroke, so that a
// drag which leaves the window still ends with its pen-up.
void OnInputMessage(const InputContext& input, HWND window, UINT message, WPARAM wParam,
                    LPARAM lParam);
