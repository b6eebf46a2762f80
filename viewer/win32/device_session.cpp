/*
 * Keeps the link to the handheld going from the GUI thread, without blocking it while a stream is
 * opened. StartDeviceSession starts the remote API and leaves the waiting and opening to a worker
 * thread, which posts its result back as WM_SESSION_ATTEMPT. OnSessionAttempt then adopts the
 * stream or deals with the failure. After that OnFrameTimer drives the phases: it fetches frames
 * while Live, moves to Lost when the link breaks, and starts new attempts at intervals until one
 * brings a stream.
 */
#include "viewer/win32/device_session.h"

#include <cstdio>
#include <memory>

#include "protocol/command_packet.h"
#include "viewer/core/input_forwarding.h"
#include "viewer/resources/resource_ids.h"
#include "viewer/win32/display_buffers.h"
#include "viewer/win32/frame_updates.h"

namespace {

constexpr DWORD RAPI_WAIT_MS = 15000;

enum class AttemptOutcome : int32_t { RapiTimedOut, RapiFailed, Invoked };

// What the worker hands back; the GUI thread frees it.
struct AttemptResult {
  // Stays Invoked unless the wait for the remote API fails, so RunAttempt opens a stream only
  // while this is unchanged.
  AttemptOutcome outcome = AttemptOutcome::Invoked;
  int32_t rapiResult = 0;          // hrRapiInit when the remote API failed
  int32_t openResult = 0;          // DeviceLink::open's result
  IRAPIStream* stream = nullptr;   // the new session's stream, if one came
};

struct AttemptJob {
  HWND window = nullptr;
  HANDLE rapiEvent = nullptr;  // waited for first when set (start-up only)
  // Points into the session, which must stay in place while the worker waits; the remote API fills
  // in hrRapiInit before it signals the event.
  const RAPIINIT* rapiInit = nullptr;
};

void WaitForRemoteApi(const AttemptJob& job, AttemptResult* result) {
  if (WaitForSingleObject(job.rapiEvent, RAPI_WAIT_MS) != WAIT_OBJECT_0) {
    result->outcome = AttemptOutcome::RapiTimedOut;
  } else if (job.rapiInit->hrRapiInit < 0) {
    result->outcome = AttemptOutcome::RapiFailed;
    result->rapiResult = job.rapiInit->hrRapiInit;
  }
}

DWORD WINAPI RunAttempt(void* parameter) {
  std::unique_ptr<AttemptJob> job(static_cast<AttemptJob*>(parameter));
  auto* result = new AttemptResult();
  if (job->rapiEvent != nullptr) WaitForRemoteApi(*job, result);
  if (result->outcome == AttemptOutcome::Invoked) {
    DeviceLink opener;  // only opens: the stream goes to the GUI thread's link
    result->openResult = opener.open();
    result->stream = opener.stream;
  }
  // A posted result belongs to the GUI thread; when posting fails, the worker still owns it and
  // the stream.
  if (!PostMessageA(job->window, WM_SESSION_ATTEMPT, 0, reinterpret_cast<LPARAM>(result))) {
    if (result->stream != nullptr) result->stream->Release();  // the window has gone
    delete result;
  }
  return 0;
}

void StartAttempt(HWND window, ViewerSession& session, HANDLE rapiEvent) {
  // The thread owns the job once CreateThread succeeds; otherwise it is freed here.
  auto* job = new AttemptJob{window, rapiEvent, &session.rapiInit};
  HANDLE thread = CreateThread(nullptr, 0, RunAttempt, job, 0, nullptr);
  if (thread == nullptr) {
    delete job;
    WriteDebugLine("kestrane: no thread for a session attempt");
    // Lost: the timer tries again. At start-up there is no retry: run empty.
    if (session.phase != LinkPhase::Lost) session.phase = LinkPhase::NoSession;
    session.nextAttemptAt = GetTickCount() + RECONNECT_INTERVAL_MS;
    return;
  }
  CloseHandle(thread);  // it ends by itself after posting
  // Keeps OnFrameTimer from starting a second attempt until OnSessionAttempt clears it.
  session.attemptRunning = true;
}

void InvalidateScreen(HWND window, const ViewerDisplay& display) {
  InvalidateScreenArea(window, display, false);
}

void MarkLinkLost(HWND window, ViewerSession& session, ViewerDisplay& display,
                  InputTracking& tracking) {
  WriteDebugLine("kestrane: the handheld was lost (a read or write failed, or a reply took longer "
                 "than 3000 ms); reconnecting");
  session.link.close();  // CMD_QUIT if it still goes, so a stalled agent ends its session
  ForgetSentInput(tracking);
  CreateGreyedCopy(display.buffers, display.view.colorMode);
  session.phase = LinkPhase::Lost;
  session.reconnectedShown = false;
  session.nextAttemptAt = GetTickCount() + RECONNECT_INTERVAL_MS;
  InvalidateScreen(window, display);
}

void FailStartup(HWND window, ViewerSession& session, const AttemptResult& result) {
  char reason[160];
  if (result.outcome == AttemptOutcome::RapiTimedOut) {
    std::snprintf(reason, sizeof(reason),
                  "kestrane: the remote API did not come up within %lu ms",
                  static_cast<unsigned long>(RAPI_WAIT_MS));
  } else {
    std::snprintf(reason, sizeof(reason), "kestrane: the remote API failed to start: 0x%08lX",
                  static_cast<unsigned long>(static_cast<uint32_t>(result.rapiResult)));
  }
  WriteDebugLine(reason);
  // Set before DestroyWindow, which runs the window's destroy handling before it returns.
  session.fatal = true;
  DestroyWindow(window);  // WinMain shows the fatal message once the loop has ended
}

void ReportNoStream(int32_t openResult) {
  char reason[120];
  std::snprintf(reason, sizeof(reason), "kestrane: the agent could not be invoked (result %ld)",
                static_cast<long>(openResult));
  WriteDebugLine(reason);
}

void AdoptStream(HWND window, const AttemptResult& result, bool reconnecting,
                 ViewerSession& session, ViewerDisplay& display) {
  session.link.stream = result.stream;
  // Clears the mark left by a lost session, or OnFrameTimer would declare the new one lost at its
  // next tick.
  session.link.broken = false;
  session.link.timeLimitMs = LINK_REPLY_LIMIT_MS;
  session.link.sendCode(CMD_INIT);
  session.phase = LinkPhase::Live;
  FrameScheduleStart(&session.frames, GetTickCount());
  ArmFrameTimer(window, session);  // the first frame at once
  if (reconnecting) {
    WriteDebugLine("kestrane: reconnected to the handheld");
    session.reconnectedShown = true;
    session.reconnectedAt = GetTickCount();
    RefreshScreen(window, session, display);  // both copies start over, in the current mode
  }
  InvalidateScreen(window, display);
}

// Goes by the signed difference, so it holds when the tick count wraps: with at = 0xFFFFFFF0 and
// now = 0x10 the difference is 32, which is due. The two times must lie less than 2^31 ms apart,
// about 24.8 days.
bool Due(uint32_t now, uint32_t at) { return static_cast<int32_t>(now - at) >= 0; }

}  // namespace

void WriteDebugLine(const char* text) {
  OutputDebugStringA(text);
  OutputDebugStringA("\n");
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
}

void StartDeviceSession(HWND window, ViewerSession& session, const ViewerDisplay& display) {
  RapiSetStreamTimeout(LINK_REPLY_LIMIT_MS);
  session.rapiInit = RAPIINIT{};
  session.rapiInit.cbSize = sizeof(RAPIINIT);
  // Returns without waiting for the connection; the event is signalled later, when the remote API
  // is up or has failed, which is why a worker waits for it.
  const int32_t started = CeRapiInitEx(&session.rapiInit);
  HANDLE event = static_cast<HANDLE>(session.rapiInit.heRapiInit);
  if (started != 0 || event == nullptr) {
    // A refused start is no failure to report: the viewer runs without a session.
    session.phase = LinkPhase::NoSession;
    InvalidateScreen(window, display);
    return;
  }
  session.phase = LinkPhase::Connecting;
  StartAttempt(window, session, event);
}

void OnSessionAttempt(HWND window, LPARAM parameter, ViewerSession& session,
                      ViewerDisplay& display) {
  // Takes ownership first, so that each return below frees the result. The stream is not released
  // with it: AdoptStream passes it on to the link.
  std::unique_ptr<AttemptResult> result(reinterpret_cast<AttemptResult*>(parameter));
  session.attemptRunning = false;
  // Only the start-up attempt waits for the remote API, so a retry does not come this way and a
  // lost link does not close the viewer.
  if (result->outcome != AttemptOutcome::Invoked) {
    FailStartup(window, session, *result);
    return;
  }
  const bool reconnecting = session.phase == LinkPhase::Lost;
  if (result->stream != nullptr) {
    AdoptStream(window, *result, reconnecting, session, display);
    return;
  }
  ReportNoStream(result->openResult);
  if (reconnecting) {
    // The phase stays Lost, and the interval counts from the end of the failed attempt, not from
    // its start.
    session.nextAttemptAt = GetTickCount() + RECONNECT_INTERVAL_MS;
    return;
  }
  // At start-up an agent that can't be invoked leaves the viewer running empty.
  session.phase = LinkPhase::NoSession;
  InvalidateScreen(window, display);
}

void OnFrameTimer(HWND window, ViewerSession& session, ViewerDisplay& display,
                  InputTracking& tracking) {
  const uint32_t now = GetTickCount();
  if (session.phase == LinkPhase::Live) {
    if (!session.link.broken) FetchFrameIfDue(window, session, display);
    // Tested again after the fetch, so that a break during it is handled in this same tick.
    if (session.link.broken) MarkLinkLost(window, session, display, tracking);
  } else if (session.phase == LinkPhase::Lost && !session.attemptRunning &&
             Due(now, session.nextAttemptAt)) {
    StartAttempt(window, session, nullptr);
  }
  if (session.reconnectedShown && Due(now, session.reconnectedAt + RECONNECTED_NOTICE_MS)) {
    session.reconnectedShown = false;
    InvalidateScreen(window, display);
  }
}

void EndDeviceSession(ViewerSession& session) {
  // Closed while the remote API is still up, as the stream runs through it.
  session.link.close();
  CeRapiUninit();
}

// The result is a string id, or 0 when there is no notice to show.
int SessionNoticeId(const ViewerSession& session) {
  switch (session.phase) {
    case LinkPhase::Connecting: return IDS_CONNECTING;
    case LinkPhase::Lost: return IDS_LINK_LOST;
    case LinkPhase::Live: return session.reconnectedShown ? IDS_RECONNECTED : 0;
    default: return 0;
  }
}
