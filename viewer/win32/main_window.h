#pragma once
// The viewer's one window (class KESTRANECLASS): a fixed-size frame with the
// toolbar across its top and the handheld's screen below it, inside the skin
// or bare, at scale 1 or 2. Its procedure hands each message to one handler,
// with the components that handler needs.
//
// GUI thread only. The window's record, ViewerApp, belongs to WinMain; the
// window keeps a pointer to it in its user data (GWLP_USERDATA) and reaches
// it from there alone.
#include <windows.h>

#include "viewer/win32/device_session.h"
#include "viewer/win32/input_messages.h"
#include "viewer/win32/recording_ui.h"
#include "viewer/win32/viewer_display.h"

constexpr char MAIN_WINDOW_CLASS[] = "KESTRANECLASS";

struct ViewerApp {
  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  HWND toolbar = nullptr;
  HBITMAP toolbarBitmap = nullptr;     // kept for the toolbar's life, deleted at shutdown
  char programFolder[MAX_PATH] = {};   // ends with a backslash; empty if it could not be built
  ViewerDisplay display;
  ViewerSession session;
  ViewerInput input;
  ViewerRecording recording;
};

// The registration's result is not looked at.
void RegisterMainWindowClass(HINSTANCE instance);

// Creates and shows the window over `app` (app.instance set), then the
// display bitmaps. False when the window can't be created.
bool CreateMainWindow(ViewerApp& app, int showCommand);

// Shutdown: the toolbar's bitmap, once the window has gone.
void DestroyMainWindowResources(ViewerApp& app);
