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
  bool changed = false;
  if (viewer.view.colorMode == ColorMode::Low) {
    changed = FetchFrameLow(viewer.mirror, viewer.link,
                            static_cast<uint8_t*>(viewer.display.lowColorBits));
  } else {
    changed = FetchFrameHigh(viewer.mirror, viewer.link,
                             static_cast<uint16_t*>(viewer.display.highColorBits));
  }
  if (changed) InvalidateScreenArea(window);
}

void RefreshScreen(HWND window) {
  ViewerGlobals& viewer = Viewer();
  viewer.link.sendCode(CMD_RESET_FRAME);
  ClearScreenCopy(viewer.mirror);
  FetchCurrentFrame(window);
}
