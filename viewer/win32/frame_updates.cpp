#include "viewer/win32/frame_updates.h"

#include "protocol/command_packet.h"
#include "viewer/core/frame_requests.h"

namespace {

constexpr uint32_t TIMER_EARLY_MS = 2;

}  // namespace

void FetchCurrentFrame(HWND window, ViewerSession& session, ViewerDisplay& display) {
  FrameScheduleSent(&session.frames, GetTickCount());
  const bool changed = display.view.colorMode == ColorMode::Low
                           ? FetchFrameLow(&display.mirror, &session.link)
                           : FetchFrameHigh(&display.mirror, &session.link);
  FrameScheduleReplied(&session.frames, GetTickCount(), changed);
  if (session.link.broken) FrameScheduleStop(&session.frames);  // the session timer takes over
  if (changed) InvalidateScreenArea(window, display, true);
}

void FetchFrameIfDue(HWND window, ViewerSession& session, ViewerDisplay& display) {
  // A timer may fire a tick before the time it was set for.
  if (FrameScheduleWait(session.frames, GetTickCount()) <= TIMER_EARLY_MS) {
    FetchCurrentFrame(window, session, display);
  }
}

void ArmFrameTimer(HWND window, const ViewerSession& session) {
  uint32_t wait = FrameScheduleWait(session.frames, GetTickCount());
  if (wait > FRAME_IDLE_INTERVAL_MS) wait = FRAME_IDLE_INTERVAL_MS;
  if (wait < USER_TIMER_MINIMUM) wait = USER_TIMER_MINIMUM;
  SetTimer(window, FRAME_TIMER, wait, nullptr);
}

void NoteInputSent(HWND window, ViewerSession& session, ViewerDisplay& display) {
  FrameScheduleInput(&session.frames, GetTickCount());
  // A long drag keeps the message queue busy, and WM_TIMER comes only when
  // it is empty: a request that is due goes out from here.
  if (session.phase == LinkPhase::Live && !session.link.broken) {
    FetchFrameIfDue(window, session, display);
  }
  ArmFrameTimer(window, session);
}

void RefreshScreen(HWND window, ViewerSession& session, ViewerDisplay& display) {
  session.link.sendCode(CMD_RESET_FRAME);
  ClearScreenCopy(&display.mirror);
  FetchCurrentFrame(window, session, display);
}
