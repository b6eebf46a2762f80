// The viewer's entry point: one instance only, the shared resources, the
// main window, the device session over the remote API behind it, the message
// loop, then an orderly shutdown.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "rapi/rapi_client.h"
#include "viewer/core/block.h"
#include "viewer/win32/display_buffers.h"
#include "viewer/win32/device_session.h"
#include "viewer/win32/main_window.h"
#include "viewer/win32/rapi_binding.h"
#include "viewer/win32/single_instance.h"
#include "viewer/win32/viewer_globals.h"

namespace {

// The fatal start-up path ends with 1; every other end is 0 or the quit code.
constexpr int EXIT_FATAL = 1;
constexpr char FATAL_CAPTION[] = "Fatal Error";
constexpr char FATAL_TEXT[] =
    "Unable to communicate with remote DLL; ensure tidewell_a.dll and gx.dll are in the "
    "\\windows directory on the device";

void LoadSkin(HINSTANCE instance, SkinBitmaps& skin) {
  for (int32_t i = 0; i < SKIN_PIECE_COUNT; ++i) {
    const std::string name = std::string("kestrane_") + SKIN_PIECES[i].name;
    skin.pieces[i] = LoadBitmapA(instance, name.c_str());
  }
}

void DeleteSkin(SkinBitmaps& skin) {
  for (HBITMAP& bitmap : skin.pieces) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    bitmap = nullptr;
  }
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

// The window comes first and says that it is connecting; the remote API's
// start-up wait and the agent's invocation then run behind it (see
// device_session.h). When the remote API never comes up the window goes and
// the fatal message follows, as before there was a window.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  if (!ClaimSingleInstance(MAIN_WINDOW_CLASS)) return 0;
  ViewerGlobals& viewer = Viewer();
  viewer.instance = instance;
  LoadSkin(instance, viewer.skin);
  viewer.recorder.records = BlockAllocate(RECORD_BUFFER_BYTES);
  BindRemoteApi();  // before the session thread makes the first remote-API call
  SetUpProgramFolders(instance, viewer.paths);
  RegisterMainWindowClass(instance);
  if (!CreateMainWindow(instance, showCommand)) return 0;
  StartDeviceSession(viewer.mainWindow);
  const int exitCode = RunMessageLoop();
  if (viewer.session.fatal) {
    MessageBoxA(nullptr, FATAL_TEXT, FATAL_CAPTION, MB_ICONERROR | MB_OK);
    Shutdown(viewer);
    return EXIT_FATAL;
  }
  Shutdown(viewer);
  return exitCode;
}
