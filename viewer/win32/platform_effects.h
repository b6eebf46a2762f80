#pragma once
// The core's platform effects for the main window: GetTickCount, messages
// posted to the window, MessageBeep, and the device link. GUI thread only.
#include "viewer/win32/main_window.h"

// Points app.input.effects at the window (app.window, set by then) and the
// session's link; the effects hand `app` back to these functions.
void BindPlatformEffects(ViewerApp& app);
