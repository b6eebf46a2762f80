#pragma once
// Desktop input in the main window becomes pen and key commands for the
// handheld: one 9-byte CommandPacket per message (two for the special keys),
// recorded first while a recording runs, then sent on the link.
//
// Who calls it: the Win32 window procedure, once per message, with the
// message's wParam and lParam as 32-bit values (WM_SYSKEYDOWN/UP are not
// handed here: they send nothing). kestrane-cli builds its packets with
// buildKeyPackets and makePenPacket so that it sends what the viewer sends.
// GUI thread only. The context's pointers belong to the caller.
#include <cstdint>

#include "protocol/command_packet.h"
#include "viewer/core/recorder.h"
#include "viewer/core/view_state.h"
#include "viewer/core/viewer_effects.h"

// The key that goes in front of every special key (the Windows key, VK_LWIN).
constexpr uint32_t WINDOWS_KEY = 0x5B;
// The left-button bit of a mouse message's key-state flags (MK_LBUTTON).
constexpr uint32_t LEFT_BUTTON_FLAG = 0x0001;

// What the handheld has been told so far, so that it never sees a pen-up or
// a key-up without its down: a stroke begun on the case, a dialog closed
// with Enter or an Alt combination would otherwise reach it half.
struct InputTracking {
  bool strokeOnScreen = false;  // a pen-down on the screen was sent, its pen-up not yet
  uint32_t lastPoint = 0;       // packed device point of the stroke's last packet
  uint8_t keysDown[32] = {};    // one bit per virtual-key code whose key-down was sent
};

// A press counts as sent only when it went out on a live link (a stream held
// and no failed write), so a press made while the handheld is lost never
// earns a release later.
//
// Whether the key-down of `virtualKey` went out and its key-up not yet; and
// noting either. Codes of 256 and more are never tracked.
bool keyWasDown(const InputTracking& tracking, uint32_t virtualKey);
void markKey(InputTracking& tracking, uint32_t virtualKey, bool down);

// The link was lost: whatever the old session was sent stays with it, so
// that the releases of pens and keys still held do not reach the next one.
void ForgetSentInput(InputTracking& tracking);

struct InputContext {
  const ViewState* view = nullptr;
  RecorderState* recorder = nullptr;      // may be null: nothing is recorded
  const ViewerEffects* effects = nullptr;
  InputTracking* tracking = nullptr;      // may be null: every up goes out unchecked
};

// The packed device point (y in the high 16 bits, x in the low, each modulo
// 65536) of a mouse message's lParam. Not clipped: points on the case or past
// the screen go out as computed.
uint32_t mapClientToDevice(uint32_t lParam, const ViewState& view);

// 0x86 and 0xC0..0xC6: sent as the Windows key then the key, with the whole lParam.
bool isSpecialKey(uint32_t virtualKey);

// The packets of one key message, in sending order, into `out`; returns their
// count (1, or 2 for a special key).
int32_t buildKeyPackets(bool isDown, uint32_t virtualKey, uint32_t lParam, CommandPacket out[2]);

CommandPacket makePenPacket(uint8_t code, uint32_t keyFlags, uint32_t devicePoint);

// Records the packet while the session mode is IDM_RECORD, then sends its 9 bytes
// (to the effects' sendPacket when one is set, else on the link).
void emitPacket(const InputContext& context, const CommandPacket& packet);

// True when the signed device point (x, y) lies on the handheld's screen.
bool isOnScreen(int32_t x, int32_t y);

// WM_KEYDOWN (isDown) and WM_KEYUP. A key-up goes out only for a key whose
// key-down went out (when the context tracks input).
void onKey(const InputContext& context, bool isDown, uint32_t wParam, uint32_t lParam);
// WM_MOUSEMOVE: forwarded only while wParam holds LEFT_BUTTON_FLAG and a
// stroke begun on the screen goes on; the point is clamped to the screen.
void onMouseMove(const InputContext& context, uint32_t wParam, uint32_t lParam);
// WM_LBUTTONDOWN: a hit on a drawn button (skin shown) sends no pen-down, nor
// does a point off the screen (on the case).
void onLeftButtonDown(const InputContext& context, uint32_t wParam, uint32_t lParam);
// WM_LBUTTONUP: ends a stroke begun on the screen, at the clamped point;
// dropped when there is none. The shell captures the mouse while the button
// is down, so the release arrives even outside the window, with client
// coordinates beyond the client area (signed 16-bit).
void onLeftButtonUp(const InputContext& context, uint32_t wParam, uint32_t lParam);
// WM_LBUTTONDBLCLK: no hot-spot test; dropped off the screen like a pen-down.
void onLeftButtonDoubleClick(const InputContext& context, uint32_t wParam, uint32_t lParam);
// The window lost the keyboard focus: every key whose key-down went out gets
// its key-up now (lParam 0, as the drawn buttons send), so that no key, a
// Shift or Ctrl above all, stays held on the handheld while its release goes
// to another window.
void onFocusLost(const InputContext& context);
// The capture was taken away mid-stroke (another window, Alt+Tab): the pen
// comes up where the stroke last was, so it is not left down on the handheld.
void onCaptureLost(const InputContext& context);
