#pragma once
// The device session as the window lives it: the start-up connection, the
// frame timer's requests, noticing a lost link, and reconnecting by itself.
//
// The window's one GUI thread does all traffic on the link, as everywhere in
// the viewer. What may block for long (the remote API's start-up wait of
// 15 s, a session attempt against a handheld that accepts the connection but
// does not answer) runs on a short-lived worker thread that only opens the
// session and hands the stream to the GUI thread by a posted message; the
// GUI thread then owns it alone. So the window stays responsive while the
// handheld is away, and the link itself never has two users. A reply that
// has not arrived whole within LINK_REPLY_LIMIT_MS counts as a lost link
// (the link's deadline covers the whole message, however slowly it trickles
// in), so a stalled handheld holds the window for at most that long.
#include <windows.h>

#include <cstdint>

// Posted by the worker: lParam carries its result, which the handler frees.
constexpr UINT WM_SESSION_ATTEMPT = WM_APP + 1;

constexpr uint32_t LINK_REPLY_LIMIT_MS = 3000;
constexpr uint32_t RECONNECT_INTERVAL_MS = 2000;
constexpr uint32_t RECONNECTED_NOTICE_MS = 3000;

// After the main window exists: starts the remote API and the first attempt.
void StartDeviceSession(HWND window);

// WM_SESSION_ATTEMPT.
void OnSessionAttempt(HWND window, LPARAM result);

// Timer 1: a frame request while the link is live, a reconnect attempt when
// one is due while it is lost.
void OnFrameTimer(HWND window);

// The string-table id of the line shown over the screen, or 0 for none.
int SessionNoticeId();

// Writes one line to the debugger's output (and standard error, which Wine
// passes through): where the viewer says why a session failed.
void WriteDebugLine(const char* text);
