#include "viewer/win32/main_window.h"

#include "viewer/resources/resource_ids.h"
#include "viewer/win32/about_dialog.h"
#include "viewer/win32/command_ids.h"
#include "viewer/win32/frame_updates.h"
#include "viewer/win32/painting.h"
#include "viewer/win32/platform_effects.h"
#include "viewer/win32/screen_dump.h"
#include "viewer/win32/toolbar.h"
#include "viewer/win32/window_fit.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace {

constexpr DWORD WINDOW_STYLE = WS_VISIBLE | MAIN_FRAME_STYLE;
constexpr char HELP_FILE[] = "KESTRANE.HLP";

InputContext Input(ViewerApp& app) {
  return InputContextOf(app.input, app.display.view, app.recording.recorder);
}

void OnCreate(ViewerApp& app, HWND window) {
  app.window = window;
  BindPlatformEffects(app);
  ArmFrameTimer(window, app.session);
  SetTimer(window, PLAYBACK_TIMER, PLAYBACK_TICK_MS, nullptr);
  // The strip's greys become the system's 3-D colours, so the images sit on
  // the toolbar's own face whatever the desktop's colour scheme.
  app.toolbarBitmap = static_cast<HBITMAP>(
      LoadImageA(app.instance, "TOOLBAR1", IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
  app.toolbar = CreateMainToolbar(window, app.toolbarBitmap);
  app.display.view.toolbarHeight = MeasureToolbarHeight(app.toolbar);
  AddPasteTextCommand(window);
}

void OnSize(const ViewerApp& app, LPARAM size) {
  if (app.toolbar == nullptr) return;
  SetWindowPos(app.toolbar, HWND_TOP, 0, 0, LOWORD(size), app.display.view.toolbarHeight,
               SWP_SHOWWINDOW);
}

// The window's own background is never erased, so repaints don't flash. A
// themed toolbar asks its parent to erase on its behalf, with its own device
// context set to this window's coordinates: that request gets the toolbar
// face across the band, or the band stays black.
LRESULT OnEraseBackground(const ViewerApp& app, HWND window, HDC dc) {
  HWND owner = WindowFromDC(dc);
  if (owner != nullptr && owner != window && GetParent(owner) == window) {
    RECT client{};
    GetClientRect(window, &client);
    RECT band = {0, 0, client.right, app.display.view.toolbarHeight};
    FillRect(dc, &band, GetSysColorBrush(COLOR_BTNFACE));
  }
  return 1;
}

void ApplyScale(ViewerApp& app, HWND window, int32_t scale) {
  ViewState& view = app.display.view;
  view.scale = scale;
  FitWindowToView(window, view);
  ShowWindow(window, SW_SHOW);
  InvalidateRect(window, nullptr, TRUE);
}

void SetColorMode(ViewerApp& app, HWND window, ColorMode mode) {
  // Both modes share the mirror's buffers: every change goes through a refresh.
  app.display.view.colorMode = mode;
  PostMessageA(window, WM_COMMAND, IDM_REFRESH, 0);
}

void ToggleSkin(ViewerApp& app, HWND window) {
  ViewState& view = app.display.view;
  view.skin = !view.skin;
  PostMessageA(window, WM_COMMAND, view.scale == 1 ? IDM_SCALE1 : IDM_SCALE2, 0);
}

// Only the whole wParam is a command: a notification code in the high word
// makes it something else, which gets default processing alone.
void OnCommand(ViewerApp& app, HWND window, WPARAM command) {
  ViewerRecording& recording = app.recording;
  switch (command) {
    case IDM_REFRESH: RefreshScreen(window, app.session, app.display); break;
    case IDM_ABOUT: RunAboutDialog(app.instance, window); break;
    case IDM_HELP: WinHelpA(window, HELP_FILE, HELP_CONTENTS, 0); break;
    case IDM_SCREENDUMP: OnScreenDumpCommand(window, app.display, app.programFolder); break;
    case IDM_SCALE1: ApplyScale(app, window, 1); break;
    case IDM_SCALE2: ApplyScale(app, window, 2); break;
    case IDM_SKIN: ToggleSkin(app, window); break;
    case IDM_RECORD: OnRecordCommand(recording); break;
    case IDM_PLAY: OnPlayCommand(window, recording, app.input.effects); break;
    case IDM_STOP: OnStopCommand(window, recording); break;
    case IDM_LOWCOLOR: SetColorMode(app, window, ColorMode::Low); break;
    case IDM_HIGHCOLOR: SetColorMode(app, window, ColorMode::High); break;
    default: break;
  }
}

void OnTimer(ViewerApp& app, HWND window, WPARAM timer) {
  if (timer == FRAME_TIMER) {
    OnFrameTimer(window, app.session, app.display, app.input.tracking);
    ArmFrameTimer(window, app.session);
  } else if (timer == PLAYBACK_TIMER) {
    OnPlaybackTimer(window, app.recording, app.input.effects);
  } else if (timer == PASTE_TIMER) {
    OnPasteTimer(window, app.input.paste, Input(app));
  }
}

void OnDestroy(HWND window) {
  KillTimer(window, FRAME_TIMER);
  PostQuitMessage(0);
}

// The window's record, from its user data: null before WM_NCCREATE has put it there.
ViewerApp* AppOf(HWND window) {
  return reinterpret_cast<ViewerApp*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

LRESULT HandleMessage(ViewerApp& app, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: OnCreate(app, window); break;
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) return 0;
      OnSize(app, lParam);
      break;
    case WM_PAINT: PaintMainWindow(window, app.instance, app.display, app.session); break;
    case WM_ERASEBKGND: return OnEraseBackground(app, window, reinterpret_cast<HDC>(wParam));
    case WM_COMMAND: OnCommand(app, window, wParam); break;
    case WM_NOTIFY:
      HandleToolbarNotify(app.instance, reinterpret_cast<const NMHDR*>(lParam));
      break;
    case WM_TIMER: OnTimer(app, window, wParam); break;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) != PASTE_TEXT_COMMAND) break;
      OnPasteTextCommand(window, app.input.paste, Input(app));
      return 0;
    // Alt+F4 doesn't close, F10 opens no menu; Alt+V pastes (once, not per repeat).
    case WM_SYSKEYDOWN:
      if (wParam == 'V' && (lParam & (LPARAM{1} << 30)) == 0) {
        OnPasteTextCommand(window, app.input.paste, Input(app));
      }
      return 0;
    case WM_SYSKEYUP: return 0;
    case WM_CLOSE: ConfirmSaveOnClose(window, app.recording); break;
    case WM_DESTROY: OnDestroy(window); break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_CAPTURECHANGED:
    case WM_KILLFOCUS: OnInputMessage(Input(app), window, message, wParam, lParam); break;
    case WM_SESSION_ATTEMPT:
      OnSessionAttempt(window, lParam, app.session, app.display);
      return 0;
    case WM_DPICHANGED:  // moved to a monitor of another density: fit it anew
    case WM_DISPLAYCHANGE: ApplyScale(app, window, app.display.view.scale); return 0;
    default: break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  ViewerApp* app = AppOf(window);
  if (app == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  return HandleMessage(*app, window, message, wParam, lParam);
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

bool CreateMainWindow(ViewerApp& app, int showCommand) {
  HINSTANCE instance = app.instance;
  ViewState& view = app.display.view;
  view.scale = InitialScaleForDesktop();
  const SIZE size = WindowSizeFor(ClientSizeFor(view));
  HWND window = CreateWindowExA(0, MAIN_WINDOW_CLASS, "Kestrane", WINDOW_STYLE, CW_USEDEFAULT,
                                CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr, instance,
                                &app);
  if (window == nullptr) return false;
  app.window = window;
  // WM_CREATE has measured the toolbar: now the client can hold it and the picture.
  FitWindowToView(window, view);
  HANDLE smallIcon = LoadImageA(instance, MAKEINTRESOURCEA(IDI_KESTRANE), IMAGE_ICON, 16, 16,
                                LR_DEFAULTCOLOR);
  SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
  ShowWindow(window, showCommand);
  UpdateWindow(window);  // the first paint: skin only, the bitmaps don't exist yet
  CreateScreenBitmaps(app.display);
  return true;
}

void DestroyMainWindowResources(ViewerApp& app) {
  if (app.toolbarBitmap != nullptr) DeleteObject(app.toolbarBitmap);
  app.toolbarBitmap = nullptr;
}
