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
//
// The session's state is a ViewerSession, owned by the main window's record
// and passed in; the display it greys and refreshes and the input tracking it
// resets when the link is lost are passed beside it.
#include <windows.h>

#include <cstdint>

#include "rapi/rapi_client.h"
#include "viewer/core/device_link.h"
#include "viewer/core/frame_schedule.h"
#include "viewer/core/input_forwarding.h"
#include "viewer/win32/viewer_display.h"

// Posted by the worker: lParam carries its result, which the handler frees.
constexpr UINT WM_SESSION_ATTEMPT = WM_APP + 1;

constexpr uint32_t LINK_REPLY_LIMIT_MS = 3000;
constexpr uint32_t RECONNECT_INTERVAL_MS = 2000;
constexpr uint32_t RECONNECTED_NOTICE_MS = 3000;

// Where the device session stands, as the window shows it.
enum class LinkPhase : int32_t {
  Connecting,  // start-up: waiting for the remote API and the agent
  Live,        // the link is open and answering
  Lost,        // a read or write failed or a reply was late: retrying every few seconds
  NoSession,   // the remote API refused to start or the agent could not be invoked
};

struct ViewerSession {
  LinkPhase phase = LinkPhase::Connecting;
  // CeRapiInitEx's thread writes the outcome into it, and a session attempt
  // reads it: it lives until the remote API is shut down.
  RAPIINIT rapiInit{};
  bool attemptRunning = false;  // a worker is opening a session
  bool fatal = false;           // the remote API never came up: the fatal message, exit
  uint32_t nextAttemptAt = 0;   // tick count of the next reconnect attempt
  bool reconnectedShown = false;
  uint32_t reconnectedAt = 0;   // tick count of the last reconnection
  DeviceLink link;
  FrameSchedule frames;  // when the next frame request is due
};

// After the main window exists: starts the remote API and the first attempt.
void StartDeviceSession(HWND window, ViewerSession& session, const ViewerDisplay& display);

// WM_SESSION_ATTEMPT.
void OnSessionAttempt(HWND window, LPARAM result, ViewerSession& session, ViewerDisplay& display);

// Timer 1: a frame request while the link is live, a reconnect attempt when
// one is due while it is lost.
void OnFrameTimer(HWND window, ViewerSession& session, ViewerDisplay& display,
                  InputTracking& tracking);

// Shutdown: CMD_QUIT reaches the agent before the remote API goes.
void EndDeviceSession(ViewerSession& session);

// The string-table id of the line shown over the screen, or 0 for none.
int SessionNoticeId(const ViewerSession& session);

// Writes one line to the debugger's output (and standard error, which Wine
// passes through): where the viewer says why a session failed.
void WriteDebugLine(const char* text);
