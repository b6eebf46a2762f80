#pragma once
// Desktop input in the main window becomes pen and key commands for the
// handheld: one 9-byte CommandPacket per message (two for the special keys),
// recorded first while a recording runs, then sent on the link.
//
// Who calls it: the Win32 window procedure, once per input message turned
// into a portable event (system keys, Alt and F10, are not handed here: they
// send nothing), and the gateway for the page's input. kestrane-cli builds
// its packets with buildKeyPackets and makePenPacket so that it sends what
// the viewer sends.
// GUI thread only. The context's pointers belong to the caller.
#include <cstdint>

#include "protocol/command_packet.h"
#include "viewer/core/input_events.h"
#include "viewer/core/recorder.h"
#include "viewer/core/view_state.h"
#include "viewer/core/viewer_effects.h"

// The key that goes in front of every special key (the Windows key, VK_LWIN).
constexpr uint32_t WINDOWS_KEY = 0x5B;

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
// 65536) of an event's client point. Not clipped: points on the case or past
// the screen go out as computed.
uint32_t mapClientToDevice(const PointerEvent& event, const ViewState& view);

// 0x86 and 0xC0..0xC6: sent as the Windows key then the key, with the whole key data.
bool isSpecialKey(uint32_t virtualKey);

// The packets of one key event, in sending order, into `out`; returns their
// count (1, or 2 for a special key).
int32_t buildKeyPackets(const KeyEvent& event, CommandPacket out[2]);

CommandPacket makePenPacket(uint8_t code, PointerState held, uint32_t devicePoint);

// Records the packet while the recorder is recording, then sends its 9 bytes
// (to the effects' sendPacket when one is set, else on the link).
void emitPacket(const InputContext& context, const CommandPacket& packet);

// Whether what is emitted now reaches the handheld's session: a link with a
// stream that has not broken (or a packet sink, whose owner keeps its own
// account). A press emitted without one is not counted as sent.
bool LinkIsLive(const InputContext& context);

// True when the signed device point (x, y) lies on the handheld's screen.
bool isOnScreen(int32_t x, int32_t y);

// A key pressed or released. A key-up goes out only for a key whose key-down
// went out (when the context tracks input).
void onKey(const InputContext& context, const KeyEvent& event);
// The pointer moved: forwarded only while the left button is held and a
// stroke begun on the screen goes on; the point is clamped to the screen.
void onMouseMove(const InputContext& context, const PointerEvent& event);
// The left button went down: a hit on a drawn button (skin shown) sends no
// pen-down, nor does a point off the screen (on the case).
void onLeftButtonDown(const InputContext& context, const PointerEvent& event);
// The left button came up: ends a stroke begun on the screen, at the clamped
// point; dropped when there is none. The shell captures the pointer while the
// button is down, so the release arrives even outside the window, with client
// coordinates beyond the client area (negative left of or above it).
void onLeftButtonUp(const InputContext& context, const PointerEvent& event);
// A double click: no hot-spot test; dropped off the screen like a pen-down.
void onLeftButtonDoubleClick(const InputContext& context, const PointerEvent& event);
// The window lost the keyboard focus: every key whose key-down went out gets
// its key-up now (key data 0, as the drawn buttons send), so that no key, a
// Shift or Ctrl above all, stays held on the handheld while its release goes
// to another window.
void onFocusLost(const InputContext& context);
// The capture was taken away mid-stroke (another window, Alt+Tab): the pen
// comes up where the stroke last was, so it is not left down on the handheld.
void onCaptureLost(const InputContext& context);
