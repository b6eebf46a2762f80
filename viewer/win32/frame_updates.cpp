#include "viewer/win32/frame_updates.h"

#include "protocol/command_packet.h"
#include "viewer/win32/viewer_globals.h"

namespace {

constexpr uint32_t TIMER_EARLY_MS = 2;

void InvalidateScreenArea(HWND window) {
  const ClientRect area = ScreenAreaFor(Viewer().view);
  RECT rect = {area.left, area.top, area.right, area.bottom};
  InvalidateRect(window, &rect, TRUE);
}

}  // namespace

void FetchCurrentFrame(HWND window) {
  ViewerGlobals& viewer = Viewer();
  FrameScheduleSent(&viewer.frames, GetTickCount());
  const bool changed = viewer.view.colorMode == ColorMode::Low
                           ? FetchFrameLow(&viewer.mirror, &viewer.link)
                           : FetchFrameHigh(&viewer.mirror, &viewer.link);
  FrameScheduleReplied(&viewer.frames, GetTickCount(), changed);
  if (viewer.link.broken) FrameScheduleStop(&viewer.frames);  // the session timer takes over
  if (changed) InvalidateScreenArea(window);
}

void FetchFrameIfDue(HWND window) {
  // A timer may fire a tick before the time it was set for.
  if (FrameScheduleWait(Viewer().frames, GetTickCount()) <= TIMER_EARLY_MS) {
    FetchCurrentFrame(window);
  }
}

void ArmFrameTimer(HWND window) {
  uint32_t wait = FrameScheduleWait(Viewer().frames, GetTickCount());
  if (wait > FRAME_IDLE_INTERVAL_MS) wait = FRAME_IDLE_INTERVAL_MS;
  if (wait < USER_TIMER_MINIMUM) wait = USER_TIMER_MINIMUM;
  SetTimer(window, FRAME_TIMER, wait, nullptr);
}

void NoteInputSent(HWND window) {
  ViewerGlobals& viewer = Viewer();
  FrameScheduleInput(&viewer.frames, GetTickCount());
  // A long drag keeps the message queue busy, and WM_TIMER comes only when
  // it is empty: a request that is due goes out from here.
  if (viewer.session.phase == LinkPhase::Live && !viewer.link.broken) FetchFrameIfDue(window);
  ArmFrameTimer(window);
}

void RefreshScreen(HWND window) {
  ViewerGlobals& viewer = Viewer();
  viewer.link.sendCode(CMD_RESET_FRAME);
  ClearScreenCopy(&viewer.mirror);
  FetchCurrentFrame(window);
}
