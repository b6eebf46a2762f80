#pragma once
// One viewer at a time. The claim is a named mutex taken as the very first
// thing a viewer does and held until its process ends, so a second viewer
// started a moment after the first finds it even before the first has a
// window (the window class alone could not tell, as it appears later).
//
// GUI thread, once, at the start of WinMain.
#include <windows.h>

// True when this process is the one viewer. False when another viewer holds
// the claim: its window is then restored, raised and focused (waiting a
// little for it to appear when that viewer has only just started).
bool ClaimSingleInstance(const char* windowClass);
