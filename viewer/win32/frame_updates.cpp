#include "viewer/win32/frame_updates.h"

#include "protocol/command_packet.h"
#include "viewer/win32/viewer_globals.h"

namespace {

void InvalidateScreenArea(HWND window) {
  const ClientRect area = ScreenAreaFor(Viewer().view);
  RECT rect = {area.left, area.top, area.right, area.bottom};
  InvalidateRect(window, &rect, TRUE);
}

}  // namespace

void FetchCurrentFrame(HWND window) {
  ViewerGlobals& viewer = Viewer();
  const bool changed = viewer.view.colorMode == ColorMode::Low
                           ? FetchFrameLow(&viewer.mirror, &viewer.link)
                           : FetchFrameHigh(&viewer.mirror, &viewer.link);
  if (changed) InvalidateScreenArea(window);
}

void RefreshScreen(HWND window) {
  ViewerGlobals& viewer = Viewer();
  viewer.link.sendCode(CMD_RESET_FRAME);
  ClearScreenCopy(&viewer.mirror);
  FetchCurrentFrame(window);
}
