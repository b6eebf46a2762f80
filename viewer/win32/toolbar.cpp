#include "viewer/win32/toolbar.h"

#include <commctrl.h>

#include "viewer/core/block.h"
#include "viewer/win32/command_ids.h"

namespace {

// Button i shows image i of the strip; the twelfth image (help) has no button.
constexpr int BUTTON_COMMANDS[TOOLBAR_BUTTON_COUNT] = {
    IDM_REFRESH, IDM_SCREENDUMP, IDM_SCALE1,   IDM_SCALE2,    IDM_SKIN, IDM_RECORD,
    IDM_PLAY,    IDM_STOP,       IDM_LOWCOLOR, IDM_HIGHCOLOR, IDM_ABOUT,
};

constexpr int BUTTON_SIZE = 16;

}  // namespace

HWND CreateMainToolbar(HWND parent, HBITMAP bitmap) {
  InitCommonControls();
  auto* buttons =
      reinterpret_cast<TBBUTTON*>(BlockAllocate(sizeof(TBBUTTON) * TOOLBAR_BUTTON_COUNT));
  if (buttons == nullptr) return nullptr;
  for (int i = 0; i < TOOLBAR_BUTTON_COUNT; ++i) {
    buttons[i].iBitmap = i;
    buttons[i].idCommand = BUTTON_COMMANDS[i];
    buttons[i].fsState = TBSTATE_ENABLED;
    buttons[i].fsStyle = TBSTYLE_BUTTON;
  }
  // No instance: the bitmap goes in by handle.
  HWND toolbar = CreateToolbarEx(parent, WS_CHILD | TBSTYLE_TOOLTIPS, TOOLBAR_CONTROL_ID,
                                 TOOLBAR_BUTTON_COUNT, nullptr, reinterpret_cast<UINT_PTR>(bitmap),
                                 buttons, TOOLBAR_BUTTON_COUNT, BUTTON_SIZE, BUTTON_SIZE,
                                 BUTTON_SIZE, BUTTON_SIZE, sizeof(TBBUTTON));
  BlockRelease(buttons);
  // An unthemed toolbar erases with its class brush, which may be none: then
  // the band under the buttons would stay black.
  if (toolbar != nullptr && GetClassLongPtrA(toolbar, GCLP_HBRBACKGROUND) == 0) {
    SetClassLongPtrA(toolbar, GCLP_HBRBACKGROUND, static_cast<LONG_PTR>(COLOR_BTNFACE + 1));
  }
  return toolbar;
}

int MeasureToolbarHeight(HWND toolbar) {
  RECT rect{};
  if (toolbar == nullptr || !GetWindowRect(toolbar, &rect)) return 0;
  return rect.bottom - rect.top;
}

void HandleToolbarNotify(HINSTANCE instance, const NMHDR* header) {
  if (header == nullptr || header->code != static_cast<UINT>(TTN_NEEDTEXTA)) return;
  auto* tip = reinterpret_cast<TOOLTIPTEXTA*>(const_cast<NMHDR*>(header));
  LoadStringA(instance, static_cast<UINT>(header->idFrom), tip->szText, sizeof(tip->szText));
}
