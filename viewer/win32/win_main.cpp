// The viewer's entry point: one instance only, the shared resources, the
// device session over the remote API, the main window and its message loop,
// then an orderly shutdown.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "protocol/command_packet.h"
#include "rapi/rapi_client.h"
#include "viewer/core/block.h"
#include "viewer/win32/display_buffers.h"
#include "viewer/win32/main_window.h"
#include "viewer/win32/rapi_binding.h"
#include "viewer/win32/viewer_globals.h"

namespace {

constexpr DWORD RAPI_WAIT_MS = 15000;
// The fatal start-up path ends with 1; every other end is 0 or the quit code.
constexpr int EXIT_FATAL = 1;
constexpr char FATAL_CAPTION[] = "Fatal Error";
constexpr char FATAL_TEXT[] =
    "Unable to communicate with remote DLL; ensure tidewell_a.dll and gx.dll are in the "
    "\\windows directory on the device";

// Another viewer is running: bring its window forward.
bool RaiseRunningViewer() {
  HWND running = FindWindowA(MAIN_WINDOW_CLASS, nullptr);
  if (running == nullptr) return false;
  ShowWindow(running, SW_RESTORE);
  SetWindowPos(running, HWND_TOP, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
  SetFocus(running);
  return true;
}

void LoadSkin(HINSTANCE instance, SkinBitmaps& skin) {
  skin.top = LoadBitmapA(instance, "kestrane_top");
  skin.left = LoadBitmapA(instance, "kestrane_left");
  skin.right = LoadBitmapA(instance, "kestrane_right");
  skin.bottom = LoadBitmapA(instance, "kestrane_bottom");
}

void DeleteSkin(SkinBitmaps& skin) {
  for (HBITMAP* bitmap : {&skin.top, &skin.left, &skin.right, &skin.bottom}) {
    if (*bitmap != nullptr) DeleteObject(*bitmap);
    *bitmap = nullptr;
  }
}

// True when the remote API came up in time; false on a time-out or a failed
// outcome, the fatal case. A refused start is not fatal: no session, no message.
bool StartRemoteApi(bool* started) {
  RAPIINIT init{};
  init.cbSize = sizeof(RAPIINIT);
  *started = false;
  if (CeRapiInitEx(&init) != 0) return true;
  HANDLE event = static_cast<HANDLE>(init.heRapiInit);
  if (event == nullptr || WaitForSingleObject(event, RAPI_WAIT_MS) != WAIT_OBJECT_0) return false;
  if (init.hrRapiInit < 0) return false;
  *started = true;
  return true;
}

// The executable's folder, ending with its backslash, and RECORDED_DATA in it.
// A path that does not fit leaves both empty and creates nothing.
void SetUpProgramFolders(HINSTANCE instance, ProgramPaths& paths) {
  char module[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(instance, module, sizeof(module));
  if (length == 0 || length >= sizeof(module)) return;
  char* lastSlash = std::strrchr(module, '\\');
  if (lastSlash != nullptr) lastSlash[1] = '\0';
  std::snprintf(paths.programFolder, sizeof(paths.programFolder), "%s", module);
  const int written = std::snprintf(paths.recordingsFolder, sizeof(paths.recordingsFolder),
                                    "%s%s", paths.programFolder, RECORDINGS_FOLDER_NAME);
  if (written < 0 || written >= static_cast<int>(sizeof(paths.recordingsFolder))) {
    paths.recordingsFolder[0] = '\0';
    return;
  }
  CreateDirectoryA(paths.recordingsFolder, nullptr);  // usually there from an earlier run
}

int FatalExit(ViewerGlobals& viewer) {
  MessageBoxA(nullptr, FATAL_TEXT, FATAL_CAPTION, MB_ICONERROR | MB_OK);
  CeRapiUninit();
  DeleteSkin(viewer.skin);
  BlockRelease(viewer.recorder.records);
  viewer.recorder.records = nullptr;
  return EXIT_FATAL;
}

int RunMessageLoop() {
  MSG message{};
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}

void Shutdown(ViewerGlobals& viewer) {
  viewer.link.close();  // CMD_QUIT reaches the agent before the remote API goes
  CeRapiUninit();
  ReleaseDisplayBuffers(viewer.display);
  DeleteSkin(viewer.skin);
  if (viewer.toolbarBitmap != nullptr) DeleteObject(viewer.toolbarBitmap);
  viewer.toolbarBitmap = nullptr;
  ReleaseFrameMirror(&viewer.mirror);
  BlockRelease(viewer.recorder.records);
  viewer.recorder.records = nullptr;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  if (RaiseRunningViewer()) return 0;
  ViewerGlobals& viewer = Viewer();
  viewer.instance = instance;
  LoadSkin(instance, viewer.skin);
  viewer.recorder.records = BlockAllocate(RECORD_BUFFER_BYTES);

  BindRemoteApi();
  bool rapiStarted = false;
  if (!StartRemoteApi(&rapiStarted)) return FatalExit(viewer);
  if (rapiStarted) viewer.link.open();  // without the agent the viewer runs on, empty
  viewer.link.sendCode(CMD_INIT);

  SetUpProgramFolders(instance, viewer.paths);
  RegisterMainWindowClass(instance);
  if (!CreateMainWindow(instance, showCommand)) return 0;
  const int exitCode = RunMessageLoop();
  Shutdown(viewer);
  return exitCode;
}
