#include "viewer/win32/single_instance.h"

namespace {

constexpr char INSTANCE_MUTEX_NAME[] = "KestraneViewerInstance";
// How long a second viewer looks for the first one's window before it gives up.
constexpr int WINDOW_WAIT_STEPS = 50;
constexpr DWORD WINDOW_WAIT_STEP_MS = 100;

bool RaiseWindowOfClass(const char* windowClass) {
  HWND running = FindWindowA(windowClass, nullptr);
  if (running == nullptr) return false;
  ShowWindow(running, SW_RESTORE);
  SetWindowPos(running, HWND_TOP, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
  SetFocus(running);
  return true;
}

}  // namespace

bool ClaimSingleInstance(const char* windowClass) {
  // The handle is never closed: the claim lasts as long as this process.
  HANDLE claim = CreateMutexA(nullptr, FALSE, INSTANCE_MUTEX_NAME);
  const bool heldElsewhere = claim != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  if (claim == nullptr) {
    // No named objects to be had: the window is the only sign left.
    return !RaiseWindowOfClass(windowClass);
  }
  if (!heldElsewhere) return true;
  CloseHandle(claim);
  for (int step = 0; step < WINDOW_WAIT_STEPS; ++step) {
    if (RaiseWindowOfClass(windowClass)) break;
    Sleep(WINDOW_WAIT_STEP_MS);
  }
  return false;
}
