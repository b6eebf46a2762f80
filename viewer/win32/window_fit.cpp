/*
 * Works out how large the main window must be and where it may stand. Fitting takes the monitor's
 * work area, subtracts the frame, lets FittingZoom choose the zoom, then sizes the window from
 * that zoom and shifts it back inside the area. The starting scale comes separately, from the
 * desktop's DPI.
 */
#include "viewer/win32/window_fit.h"

#include <cstdio>

#include "viewer/win32/device_session.h"

namespace {

constexpr int32_t PLAIN_DPI = 96;
constexpr int32_t LARGE_DPI = 144;  // 150 %

// The monitor's dots an inch where the system can say so per window (Windows
// 10 and later), otherwise the desktop's.
int32_t DpiOf(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up at run time: a static import would keep the program from loading where user32 lacks
  // this export.
  HMODULE user = GetModuleHandleA("user32.dll");
  const auto perWindow =
      user != nullptr ? reinterpret_cast<GetDpiForWindowFn>(
                            reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForWindow")))
                      : nullptr;
  if (perWindow != nullptr && window != nullptr) {
    const UINT dpi = perWindow(window);
    if (dpi > 0) return static_cast<int32_t>(dpi);
  }
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return PLAIN_DPI;
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : PLAIN_DPI;
}

RECT WorkAreaOf(HWND window) {
  RECT work{};
  MONITORINFO info{};
  // GetMonitorInfoA fails unless the size is set beforehand.
  info.cbSize = sizeof(info);
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  if (monitor != nullptr && GetMonitorInfoA(monitor, &info)) return info.rcWork;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

// The window's left or top edge moved so that [edge, edge + size) lies in
// [first, last) where it can; a window larger than the area keeps its start.
LONG KeptInside(LONG edge, LONG size, LONG first, LONG last) {
  // The far edge is handled first so that the near edge wins. In [0, 1920), size 400 at 1700 moves
  // to 1520; size 2000 at 0 gives -80, then 0.
  if (edge + size > last) edge = last - size;
  return edge < first ? first : edge;
}

}  // namespace

SIZE WindowSizeFor(const ClientRect& client) {
  RECT rect = {client.left, client.top, client.right, client.bottom};
  AdjustWindowRectEx(&rect, MAIN_FRAME_STYLE, FALSE, 0);
  // The adjusted rectangle grows outwards, so its left and top can be negative; only the
  // differences give the size.
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

int32_t InitialScaleForDesktop() { return DpiOf(nullptr) >= LARGE_DPI ? 2 : 1; }

void FitWindowToView(HWND window, ViewState& view) {
  const RECT work = WorkAreaOf(window);
  // An empty client leaves just the borders and caption, the part of the work area the picture
  // can't use.
  const SIZE frame = WindowSizeFor(ClientRect{});
  view.zoom = FittingZoom(view, (work.right - work.left) - frame.cx,
                          (work.bottom - work.top) - frame.cy);
  if (view.zoom != ZOOM_ONE * view.scale) {
    char line[160];
    std::snprintf(line, sizeof(line),
                  "kestrane: scale %d does not fit the work area (%ld x %ld): drawn at zoom %d",
                  static_cast<int>(view.scale), static_cast<long>(work.right - work.left),
                  static_cast<long>(work.bottom - work.top), static_cast<int>(view.zoom));
    WriteDebugLine(line);
  }
  // Must follow the zoom update, since the client size is derived from the view.
  const SIZE size = WindowSizeFor(ClientSizeFor(view));
  RECT now{};
  GetWindowRect(window, &now);
  const LONG left = KeptInside(now.left, size.cx, work.left, work.right);
  const LONG top = KeptInside(now.top, size.cy, work.top, work.bottom);
  SetWindowPos(window, nullptr, left, top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}
