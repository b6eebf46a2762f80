/*
 * Turns Windows mouse and key messages into portable events and passes each to the matching input
 * handler. OnInputMessage picks the handler by message, and two converters unpack wParam and
 * lParam on the way. Mouse capture is taken on a press and given up on release, in an order that
 * matters because giving it up sends another message back here.
 */
#include "viewer/win32/input_messages.h"

#include <windowsx.h>

namespace {

// Mouse key-state flag, and where it goes in the portable state.
struct HeldFlag {
  WPARAM flag;
  uint8_t bit;
  bool modifier;
};
constexpr HeldFlag HELD_FLAGS[] = {
    {MK_LBUTTON, BUTTON_LEFT, false},  {MK_RBUTTON, BUTTON_RIGHT, false},
    {MK_MBUTTON, BUTTON_MIDDLE, false}, {MK_XBUTTON1, BUTTON_X1, false},
    {MK_XBUTTON2, BUTTON_X2, false},   {MK_SHIFT, MODIFIER_SHIFT, true},
    {MK_CONTROL, MODIFIER_CONTROL, true},
};

// The client point is signed: under capture it lies left of or above the client.
PointerEvent PointerEventOf(WPARAM keyState, LPARAM point) {
  PointerEvent event;
  event.x = GET_X_LPARAM(point);
  event.y = GET_Y_LPARAM(point);
  for (const HeldFlag& entry : HELD_FLAGS) {
    if ((keyState & entry.flag) == 0) continue;
    uint8_t& field = entry.modifier ? event.held.modifiers : event.held.buttons;
    field = static_cast<uint8_t>(field | entry.bit);
  }
  return event;
}

// Key data holds the repeat count in bits 0-15, the scan code in bits 16-23 and flags above. For
// 0xC01E0001 that gives count 1, scan code 0x1E, and wasDown and released both true.
KeyEvent KeyEventOf(bool down, WPARAM virtualKey, LPARAM keyData) {
  const uint32_t data = static_cast<uint32_t>(keyData);
  const WORD flags = HIWORD(data);
  KeyEvent event;
  event.key = static_cast<uint32_t>(virtualKey);
  event.down = down;
  event.repeatCount = LOWORD(data);
  event.scanCode = LOBYTE(flags);
  event.extended = (flags & KF_EXTENDED) != 0;
  event.altHeld = (flags & KF_ALTDOWN) != 0;
  event.wasDown = (flags & KF_REPEAT) != 0;
  event.released = (flags & KF_UP) != 0;
  // Bits 25-28, which Windows leaves unused, go on as they came.
  event.reservedBits = static_cast<uint8_t>((data >> 25) & 0x0Fu);
  return event;
}

}  // namespace

// The context only points at its arguments, so all three must outlive it.
InputContext InputContextOf(ViewerInput& input, const ViewState& view, RecorderState& recorder) {
  InputContext context;
  context.view = &view;
  context.recorder = &recorder;
  context.effects = &input.effects;
  context.tracking = &input.tracking;
  return context;
}

void OnInputMessage(const InputContext& input, HWND window, UINT message, WPARAM wParam,
                    LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN: onKey(input, KeyEventOf(true, wParam, lParam)); break;
    case WM_KEYUP: onKey(input, KeyEventOf(false, wParam, lParam)); break;
    case WM_MOUSEMOVE: onMouseMove(input, PointerEventOf(wParam, lParam)); break;
    case WM_LBUTTONDOWN:
      SetCapture(window);
      onLeftButtonDown(input, PointerEventOf(wParam, lParam));
      break;
    case WM_LBUTTONUP:
      // The pen-up goes first: ReleaseCapture sends WM_CAPTURECHANGED at once, so onCaptureLost
      // would otherwise run before onLeftButtonUp.
      onLeftButtonUp(input, PointerEventOf(wParam, lParam));
      if (GetCapture() == window) ReleaseCapture();
      break;
    // Windows sends this in place of the second WM_LBUTTONDOWN, so it must take the capture
    // itself.
    case WM_LBUTTONDBLCLK:
      SetCapture(window);
      onLeftButtonDoubleClick(input, PointerEventOf(wParam, lParam));
      break;
    case WM_CAPTURECHANGED: onCaptureLost(input); break;
    case WM_KILLFOCUS: onFocusLost(input); break;
    default: break;
  }
}
