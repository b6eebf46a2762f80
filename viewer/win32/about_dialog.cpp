/*
 * Runs a modal dialog that centres itself while it initialises and ends on OK, then gives the
 * owner the focus back.
 */
#include "viewer/win32/about_dialog.h"

namespace {

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      CenterWindow(dialog);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

void RunAboutDialog(HINSTANCE instance, HWND owner) {
  DialogBoxParamA(instance, "ABOUT", owner, AboutDialogProc, 0);
  SetFocus(owner);
}

void CenterWindow(HWND window) {
  RECT own{};
  GetWindowRect(window, &own);
  const int width = own.right - own.left;
  const int height = own.bottom - own.top;
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);

  RECT reference = {0, 0, screenWidth, screenHeight};
  HWND parent = GetParent(window);  // a dialog's owner
  if (parent != nullptr) GetWindowRect(parent, &reference);
  const int referenceWidth = reference.right - reference.left;
  const int referenceHeight = reference.bottom - reference.top;

  // The primary monitor's centre, kept unless the window is smaller than the reference both ways.
  int x = (screenWidth - width) / 2;
  int y = (screenHeight - height) / 2;
  if (referenceWidth > width && referenceHeight > height) {
    // A 300 x 200 window over an 800 x 600 owner at (100, 50) goes to x = 100 + 250 = 350 and y =
    // 50 + 200 = 250.
    x = reference.left + (referenceWidth - width) / 2;
    y = reference.top + (referenceHeight - height) / 2;
  }
  MoveWindow(window, x, y, width, height, FALSE);
}
