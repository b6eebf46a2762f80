#pragma once
// The window's input messages, converted once into the core's portable
// events and handed to input forwarding: the one place where wParam and
// lParam are read for input. GUI thread only.
#include <windows.h>

#include "viewer/core/input_forwarding.h"
#include "viewer/core/viewer_effects.h"
#include "viewer/win32/paste_text.h"

// The window's input: what the handheld has been told, the platform effects
// the core asks for, and a paste under way.
struct ViewerInput {
  InputTracking tracking;  // which pen and key downs the handheld has been sent
  ViewerEffects effects;   // bound to the window by BindPlatformEffects
  PasteState paste;
};

// The core's view of it, over the view its points map through and the
// recorder that records what goes out.
InputContext InputContextOf(ViewerInput& input, const ViewState& view, RecorderState& recorder);

// WM_KEYDOWN, WM_KEYUP, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP,
// WM_LBUTTONDBLCLK, WM_CAPTURECHANGED and WM_KILLFOCUS; anything else is
// ignored. Takes and releases the mouse capture around a stroke, so that a
// drag which leaves the window still ends with its pen-up.
void OnInputMessage(const InputContext& input, HWND window, UINT message, WPARAM wParam,
                    LPARAM lParam);
