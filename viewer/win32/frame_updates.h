#pragma once
// Frame requests of the main window: one exchange with the agent in the
// current colour mode, the display bitmap brought up to date, and the screen
// area invalidated when something changed; asked for when the frame schedule
// says so. GUI thread only.
//
// The exchange blocks the window's thread for its round trip, which on a
// live link is a few milliseconds; input that arrives meanwhile waits in the
// message queue and goes out right after it, in order.
#include <windows.h>

#include "viewer/win32/device_session.h"
#include "viewer/win32/viewer_display.h"

// The timer that drives the requests and the session's own bookkeeping.
constexpr UINT_PTR FRAME_TIMER = 1;

// One request now, whatever the schedule says.
void FetchCurrentFrame(HWND window, ViewerSession& session, ViewerDisplay& display);
// A request if the schedule has one due (the frame timer, the link live).
void FetchFrameIfDue(HWND window, ViewerSession& session, ViewerDisplay& display);
// Sets the frame timer to the schedule's next request, and to no later than
// FRAME_IDLE_INTERVAL_MS, which the session's bookkeeping needs.
void ArmFrameTimer(HWND window, const ViewerSession& session);
// Input went out: the schedule wants its answer soon.
void NoteInputSent(HWND window, ViewerSession& session, ViewerDisplay& display);

// The Refresh command: both ends forget the screen, so the next frame is whole.
void RefreshScreen(HWND window, ViewerSession& session, ViewerDisplay& display);
