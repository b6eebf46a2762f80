#include "viewer/win32/main_window.h"

#include "viewer/win32/command_ids.h"
#include "viewer/core/input_forwarding.h"
#include "viewer/resources/resource_ids.h"
#include "viewer/win32/about_dialog.h"
#include "viewer/win32/device_session.h"
#include "viewer/win32/display_buffers.h"
#include "viewer/win32/frame_updates.h"
#include "viewer/win32/input_messages.h"
#include "viewer/win32/painting.h"
#include "viewer/win32/paste_text.h"
#include "viewer/win32/platform_effects.h"
#include "viewer/win32/recording_ui.h"
#include "viewer/win32/screen_dump.h"
#include "viewer/win32/toolbar.h"
#include "viewer/win32/viewer_globals.h"
#include "viewer/win32/window_fit.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace {

constexpr DWORD WINDOW_STYLE = WS_VISIBLE | MAIN_FRAME_STYLE;
constexpr char HELP_FILE[] = "KESTRANE.HLP";

InputContext Input() {
  ViewerGlobals& viewer = Viewer();
  InputContext context;
  context.view = &viewer.view;
  context.recorder = &viewer.recorder;
  context.effects = &viewer.effects;
  context.tracking = &viewer.input;
  return context;
}

void OnCreate(HWND window) {
  ViewerGlobals& viewer = Viewer();
  viewer.mainWindow = window;
  BindPlatformEffects(viewer, window);
  ArmFrameTimer(window);
  SetTimer(window, PLAYBACK_TIMER, PLAYBACK_TICK_MS, nullptr);
  // The strip's greys become the system's 3-D colours, so the images sit on
  // the toolbar's own face whatever the desktop's colour scheme.
  viewer.toolbarBitmap = static_cast<HBITMAP>(
      LoadImageA(viewer.instance, "TOOLBAR1", IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
  viewer.toolbar = CreateMainToolbar(window, viewer.toolbarBitmap);
  viewer.view.toolbarHeight = MeasureToolbarHeight(viewer.toolbar);
  AddPasteTextCommand(window);
}

void OnSize(LPARAM size) {
  const ViewerGlobals& viewer = Viewer();
  if (viewer.toolbar == nullptr) return;
  SetWindowPos(viewer.toolbar, HWND_TOP, 0, 0, LOWORD(size), viewer.view.toolbarHeight,
               SWP_SHOWWINDOW);
}

// The window's own background is never erased, so repaints don't flash. A
// themed toolbar asks its parent to erase on its behalf, with its own device
// context set to this window's coordinates: that request gets the toolbar
// face across the band, or the band stays black.
LRESULT OnEraseBackground(HWND window, HDC dc) {
  HWND owner = WindowFromDC(dc);
  if (owner != nullptr && owner != window && GetParent(owner) == window) {
    RECT client{};
    GetClientRect(window, &client);
    RECT band = {0, 0, client.right, Viewer().view.toolbarHeight};
    FillRect(dc, &band, GetSysColorBrush(COLOR_BTNFACE));
  }
  return 1;
}

void ApplyScale(HWND window, int32_t scale) {
  ViewState& view = Viewer().view;
  view.scale = scale;
  FitWindowToView(window, view);
  ShowWindow(window, SW_SHOW);
  InvalidateRect(window, nullptr, TRUE);
}

void SetColorMode(HWND window, ColorMode mode) {
  // Both modes share the mirror's buffers: every change goes through a refresh.
  Viewer().view.colorMode = mode;
  PostMessageA(window, WM_COMMAND, IDM_REFRESH, 0);
}

void ToggleSkin(HWND window) {
  ViewState& view = Viewer().view;
  view.skin = !view.skin;
  PostMessageA(window, WM_COMMAND, view.scale == 1 ? IDM_SCALE1 : IDM_SCALE2, 0);
}

// Only the whole wParam is a command: a notification code in the high word
// makes it something else, which gets default processing alone.
void OnCommand(HWND window, WPARAM command) {
  switch (command) {
    case IDM_REFRESH: RefreshScreen(window); break;
    case IDM_ABOUT: RunAboutDialog(Viewer().instance, window); break;
    case IDM_HELP: WinHelpA(window, HELP_FILE, HELP_CONTENTS, 0); break;
    case IDM_SCREENDUMP: OnScreenDumpCommand(window); break;
    case IDM_SCALE1: ApplyScale(window, 1); break;
    case IDM_SCALE2: ApplyScale(window, 2); break;
    case IDM_SKIN: ToggleSkin(window); break;
    case IDM_RECORD: OnRecordCommand(); break;
    case IDM_PLAY: OnPlayCommand(window); break;
    case IDM_STOP: OnStopCommand(window); break;
    case IDM_LOWCOLOR: SetColorMode(window, ColorMode::Low); break;
    case IDM_HIGHCOLOR: SetColorMode(window, ColorMode::High); break;
    default: break;
  }
}

void OnTimer(HWND window, WPARAM timer) {
  if (timer == FRAME_TIMER) {
    OnFrameTimer(window);
    ArmFrameTimer(window);
  } else if (timer == PLAYBACK_TIMER) {
    OnPlaybackTimer(window);
  } else if (timer == PASTE_TIMER) {
    OnPasteTimer(window, Input());
  }
}

void OnDestroy(HWND window) {
  KillTimer(window, FRAME_TIMER);
  PostQuitMessage(0);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: OnCreate(window); break;
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) return 0;
      OnSize(lParam);
      break;
    case WM_PAINT: PaintMainWindow(window); break;
    case WM_ERASEBKGND: return OnEraseBackground(window, reinterpret_cast<HDC>(wParam));
    case WM_COMMAND: OnCommand(window, wParam); break;
    case WM_NOTIFY:
      HandleToolbarNotify(Viewer().instance, reinterpret_cast<const NMHDR*>(lParam));
      break;
    case WM_TIMER: OnTimer(window, wParam); break;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) != PASTE_TEXT_COMMAND) break;
      OnPasteTextCommand(window, Input());
      return 0;
    // Alt+F4 doesn't close, F10 opens no menu; Alt+V pastes (once, not per repeat).
    case WM_SYSKEYDOWN:
      if (wParam == 'V' && (lParam & (LPARAM{1} << 30)) == 0) OnPasteTextCommand(window, Input());
      return 0;
    case WM_SYSKEYUP: return 0;
    case WM_CLOSE: ConfirmSaveOnClose(window); break;
    case WM_DESTROY: OnDestroy(window); break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_CAPTURECHANGED:
    case WM_KILLFOCUS: OnInputMessage(Input(), window, message, wParam, lParam); break;
    case WM_SESSION_ATTEMPT: OnSessionAttempt(window, lParam); return 0;
    case WM_DPICHANGED:  // moved to a monitor of another density: fit it anew
    case WM_DISPLAYCHANGE: ApplyScale(window, Viewer().view.scale); return 0;
    default: break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

void RegisterMainWindowClass(HINSTANCE instance) {
  WNDCLASSA windowClass{};
  windowClass.style = CS_BYTEALIGNCLIENT | CS_DBLCLKS;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_KESTRANE));
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = MAIN_WINDOW_CLASS;
  RegisterClassA(&windowClass);
}

bool CreateMainWindow(HINSTANCE instance, int showCommand) {
  ViewerGlobals& viewer = Viewer();
  viewer.view.scale = InitialScaleForDesktop();
  const SIZE size = WindowSizeFor(ClientSizeFor(viewer.view));
  HWND window = CreateWindowExA(0, MAIN_WINDOW_CLASS, "Kestrane", WINDOW_STYLE, CW_USEDEFAULT,
                                CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr, instance,
                                nullptr);
  if (window == nullptr) return false;
  viewer.mainWindow = window;
  // WM_CREATE has measured the toolbar: now the client can hold it and the picture.
  FitWindowToView(window, viewer.view);
  HANDLE smallIcon = LoadImageA(instance, MAKEINTRESOURCEA(IDI_KESTRANE), IMAGE_ICON, 16, 16,
                                LR_DEFAULTCOLOR);
  SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
  ShowWindow(window, showCommand);
  UpdateWindow(window);  // the first paint: skin only, the bitmaps don't exist yet
  // A failed allocation leaves the screen area as it is: the mirror does
  // nothing without its buffers and painting skips a missing bitmap.
  CreateDisplayBuffers(viewer.display);
  if (CreateFrameMirror(&viewer.mirror) != 0) {
    viewer.mirror.highColorPixels = static_cast<uint16_t*>(viewer.display.highColorBits);
    viewer.mirror.lowColorPixels = static_cast<uint8_t*>(viewer.display.lowColorBits);
  }
  return true;
}
