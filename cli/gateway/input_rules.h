#pragma once
// The rules all input passes in the gateway before anything goes to the
// handheld, from the page (WebSocket messages) and from the CLI (packets)
// alike: first what the page could send at all (known flags, known buttons,
// points on the screen, no Alt or F10), then the Windows viewer's own rules
// (viewer/core/input_forwarding) with the tracking of what the handheld has
// been told: a key-up only after its key-down, moves and the pen-up only in a
// stroke begun on the screen, and what a controller holds let go when it
// leaves or hands over.
//
// I/O thread only (see gateway_hub.h). A source's tracking is the caller's;
// the outlet is built by the caller for each call.
#include <cstdint>
#include <functional>

#include "protocol/command_packet.h"
#include "viewer/core/input_forwarding.h"

// The pen flags the page sends: the left button, Shift and Ctrl (MK_LBUTTON,
// MK_SHIFT, MK_CONTROL).
constexpr uint32_t SHIFT_FLAG = 0x0004;
constexpr uint32_t CONTROL_FLAG = 0x0008;
constexpr uint32_t KNOWN_PEN_FLAGS = LEFT_BUTTON_FLAG | SHIFT_FLAG | CONTROL_FLAG;

// Where input goes: the session's queue, and which session with the handheld
// is open, so that tracking from a lost session is not carried into the next.
struct InputOutlet {
  // Queues the packets in order, all or none; false when the link is not up
  // (or too much is queued).
  std::function<bool(const CommandPacket* packets, int32_t count)> submit;
  uint32_t session = 0;  // the open session's number; 0 while the link is not up
};

// What one source of input (the viewer in control, or the CLI's packets) has
// told the handheld, and in which session.
struct InputSource {
  InputTracking tracking;
  uint32_t session = 0;
};

enum class InputResult : uint8_t {
  Sent,      // queued for the handheld
  Dropped,   // the viewer's rules send nothing: an up with no down, a move outside a stroke
  LinkDown,  // nothing sent, and nothing counted as sent: the link is not up
};

// Why the page would never send this, or null when it could. A pen: known
// flags only, the left button with a pen-down, double tap or move, a point on
// the screen (0-239 x 0-319).
const char* RefusedPen(uint8_t code, uint32_t flags, uint32_t x, uint32_t y);
// A key: codes 1 to 255, and no key-down of Alt or F10, which Windows makes
// system keys (WM_SYSKEYDOWN) that the viewer never sends.
const char* RefusedKey(bool down, uint32_t virtualKey);
// A drawn button: a key of HOT_SPOTS (0, the power button, does nothing here).
const char* RefusedButton(uint32_t key);
// A CLI packet: a pen or key command, checked as above.
const char* RefusedPacket(const CommandPacket& packet);

// The page's messages, once checked, through the viewer's rules: a pen as a
// left-button down, move, up or double click at that device point, a key as
// a key event of that key data (the special keys after the Windows key), a
// button as the viewer's hot-spot presses it (key down and up, key data 0).
InputResult SendPen(InputSource& source, const InputOutlet& outlet, uint8_t code, uint32_t flags,
                    int32_t x, int32_t y);
InputResult SendKey(InputSource& source, const InputOutlet& outlet, bool down, uint32_t virtualKey,
                    uint32_t data);
InputResult PressButton(InputSource& source, const InputOutlet& outlet, uint32_t key);

// Control passes on, or the controller leaves: an open stroke ends with a
// pen-up at its last point and every held key comes up (as the viewer on
// losing the capture and the focus); the source then starts afresh.
void ReleaseInput(InputSource& source, const InputOutlet& outlet);

// A CLI packet, once checked: pens through the viewer's rules as above; keys
// go as built (the CLI sends the Windows key of a special key as a packet of
// its own), a key-up only after its key-down.
InputResult SendPacket(InputSource& source, const InputOutlet& outlet, const CommandPacket& packet);
