// The viewer's entry point: one instance only, the shared resources, the
// main window, the device session over the remote API behind it, the message
// loop, then an orderly shutdown.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "viewer/win32/main_window.h"
#include "viewer/win32/rapi_binding.h"
#include "viewer/win32/single_instance.h"

namespace {

// The fatal start-up path ends with 1; every other end is 0 or the quit code.
constexpr int EXIT_FATAL = 1;
constexpr char FATAL_CAPTION[] = "Fatal Error";
constexpr char FATAL_TEXT[] =
    "Unable to communicate with remote DLL; ensure tidewell_a.dll and gx.dll are in the "
    "\\windows directory on the device";

// The executable's folder, ending with its backslash. A path that does not
// fit leaves it empty.
void FindProgramFolder(HINSTANCE instance, char (&folder)[MAX_PATH]) {
  char module[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(instance, module, sizeof(module));
  if (length == 0 || length >= sizeof(module)) return;
  char* lastSlash = std::strrchr(module, '\\');
  if (lastSlash != nullptr) lastSlash[1] = '\0';
  std::snprintf(folder, sizeof(folder), "%s", module);
}

int RunMessageLoop() {
  MSG message{};
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}

void Shutdown(ViewerApp& app) {
  EndDeviceSession(app.session);
  DestroyDisplay(app.display);
  DestroyMainWindowResources(app);
  DestroyRecording(app.recording);
}

}  // namespace

// The window comes first and says that it is connecting; the remote API's
// start-up wait and the agent's invocation then run behind it (see
// device_session.h). When the remote API never comes up the window goes and
// the fatal message follows, as before there was a window.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  if (!ClaimSingleInstance(MAIN_WINDOW_CLASS)) return 0;
  // Lives as long as the process, not the call: the remote API's start-up
  // thread writes into app.session.rapiInit, and a session attempt may still
  // read it, until the process ends.
  static ViewerApp app;
  app.instance = instance;
  InitDisplay(app.display, instance);
  BindRemoteApi();  // before the session thread makes the first remote-API call
  FindProgramFolder(instance, app.programFolder);
  InitRecording(app.recording, app.programFolder);
  RegisterMainWindowClass(instance);
  if (!CreateMainWindow(app, showCommand)) return 0;
  StartDeviceSession(app.window, app.session, app.display);
  const int exitCode = RunMessageLoop();
  if (app.session.fatal) {
    MessageBoxA(nullptr, FATAL_TEXT, FATAL_CAPTION, MB_ICONERROR | MB_OK);
    Shutdown(app);
    return EXIT_FATAL;
  }
  Shutdown(app);
  return exitCode;
}
