#pragma once
// The viewer's one window (class KESTRANECLASS): a fixed-size frame with the
// toolbar across its top and the handheld's screen below it, inside the skin
// or bare, at scale 1 or 2. Its procedure hands each message to one handler.
// GUI thread only.
#include <windows.h>

constexpr char MAIN_WINDOW_CLASS[] = "KESTRANECLASS";

// The registration's result is not looked at.
void RegisterMainWindowClass(HINSTANCE instance);

// Creates and shows the window, then the display bitmaps. False when the
// window can't be created.
bool CreateMainWindow(HINSTANCE instance, int showCommand);
