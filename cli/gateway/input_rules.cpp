#include "cli/gateway/input_rules.h"

#include <vector>

#include "protocol/limits.h"
#include "viewer/core/hot_spots.h"
#include "viewer/core/view_state.h"
#include "viewer/core/viewer_effects.h"

namespace {

// Alt (either one) and F10: Windows delivers them as WM_SYSKEYDOWN.
constexpr uint32_t VK_MENU_KEY = 0x12;
constexpr uint32_t VK_LMENU_KEY = 0xA4;
constexpr uint32_t VK_RMENU_KEY = 0xA5;
constexpr uint32_t VK_F10_KEY = 0x79;

// The bare screen at scale 1 under no toolbar: a client point is the device
// point, so the viewer's mapping leaves the page's points as they are.
ViewState deviceView() {
  ViewState view;
  view.scale = 1;
  view.skin = false;
  view.toolbarHeight = 0;
  return view;
}
const ViewState DEVICE_VIEW = deviceView();

void collect(void* context, const CommandPacket& packet) {
  static_cast<std::vector<CommandPacket>*>(context)->push_back(packet);
}

// A new session, or none: what was held belonged to a session that is gone.
void freshen(InputSource& source, const InputOutlet& outlet) {
  if (outlet.session != 0 && source.session == outlet.session) return;
  source.tracking = InputTracking{};
  source.session = outlet.session;
}

// Runs one of the viewer's input handlers against the source's tracking and
// queues what it sent in one go. What the session could not take was not
// sent: the tracking goes back to what it was.
template <typename Handler>
InputResult forward(InputSource& source, const InputOutlet& outlet, Handler handler) {
  freshen(source, outlet);
  if (outlet.session == 0) return InputResult::LinkDown;
  std::vector<CommandPacket> packets;
  ViewerEffects effects;
  effects.context = &packets;
  effects.sendPacket = collect;
  const InputContext context{&DEVICE_VIEW, nullptr, &effects, &source.tracking};
  const InputTracking before = source.tracking;
  handler(context);
  if (packets.empty()) return InputResult::Dropped;
  if (!outlet.submit(packets.data(), static_cast<int32_t>(packets.size()))) {
    source.tracking = before;
    return InputResult::LinkDown;
  }
  return InputResult::Sent;
}

bool isPenCode(uint8_t code) {
  return code == CMD_MOUSE_DOWN || code == CMD_MOUSE_MOVE || code == CMD_MOUSE_UP ||
         code == CMD_DOUBLE_CLICK;
}

}  // namespace

const char* RefusedPen(uint8_t code, uint32_t flags, uint32_t x, uint32_t y) {
  if (!isPenCode(code)) return "not a pen command";
  if ((flags & ~KNOWN_PEN_FLAGS) != 0) {
    return "pen flags are the left button (1), Shift (4) and Ctrl (8) only";
  }
  if (code != CMD_MOUSE_UP && (flags & LEFT_BUTTON_FLAG) == 0) {
    return "a pen-down, double tap or move carries the left button (flag 1)";
  }
  if (x >= static_cast<uint32_t>(SCREEN_WIDTH) || y >= static_cast<uint32_t>(SCREEN_HEIGHT)) {
    return "the point is off the screen (0-239 x 0-319)";
  }
  return nullptr;
}

const char* RefusedKey(bool down, uint32_t virtualKey) {
  if (virtualKey == 0 || virtualKey > 255) return "a key code is 1 to 255";
  if (down && (virtualKey == VK_MENU_KEY || virtualKey == VK_LMENU_KEY ||
               virtualKey == VK_RMENU_KEY || virtualKey == VK_F10_KEY)) {
    return "Alt and F10 are system keys, which the viewer never sends";
  }
  return nullptr;
}

const char* RefusedButton(uint32_t key) {
  for (const HotSpot& spot : HOT_SPOTS) {
    if (spot.key == key) return nullptr;
  }
  return "not the key of a drawn button";
}

const char* RefusedPacket(const CommandPacket& packet) {
  if (isPenCode(packet.code)) {
    return RefusedPen(packet.code, packet.param, packet.data & 0xFFFFu, packet.data >> 16);
  }
  if (packet.code == CMD_KEY_DOWN || packet.code == CMD_KEY_UP) {
    return RefusedKey(packet.code == CMD_KEY_DOWN, packet.param);
  }
  return "only pen and key commands are taken";
}

InputResult SendPen(InputSource& source, const InputOutlet& outlet, uint8_t code, uint32_t flags,
                    int32_t x, int32_t y) {
  const PointerEvent event{x, y, PointerStateOfPenFlags(flags)};
  return forward(source, outlet, [&](const InputContext& context) {
    switch (code) {
      case CMD_MOUSE_DOWN:
        onLeftButtonDown(context, event);
        break;
      case CMD_DOUBLE_CLICK:
        onLeftButtonDoubleClick(context, event);
        break;
      case CMD_MOUSE_MOVE:
        onMouseMove(context, event);
        break;
      case CMD_MOUSE_UP:
        onLeftButtonUp(context, event);
        break;
      default:
        break;
    }
  });
}

InputResult SendKey(InputSource& source, const InputOutlet& outlet, bool down, uint32_t virtualKey,
                    uint32_t data) {
  const KeyEvent event = KeyEventOfData(virtualKey, down, data);
  return forward(source, outlet, [&](const InputContext& context) { onKey(context, event); });
}

InputResult PressButton(InputSource& source, const InputOutlet& outlet, uint32_t key) {
  if (key == 0) return InputResult::Dropped;  // the power button: nothing to close here
  // As the viewer's hot-spot presses it: key down and up, key data 0.
  const KeyEvent press = KeyEventOfData(key, true, 0);
  const KeyEvent release = KeyEventOfData(key, false, 0);
  return forward(source, outlet, [&](const InputContext& context) {
    onKey(context, press);
    onKey(context, release);
  });
}

void ReleaseInput(InputSource& source, const InputOutlet& outlet) {
  forward(source, outlet, [](const InputContext& context) {
    onCaptureLost(context);
    onFocusLost(context);
  });
  // What could not be let go went with the link; nothing is held any more.
  source.tracking = InputTracking{};
}

InputResult SendPacket(InputSource& source, const InputOutlet& outlet, const CommandPacket& packet) {
  if (isPenCode(packet.code)) {
    return SendPen(source, outlet, packet.code, packet.param,
                   static_cast<int32_t>(packet.data & 0xFFFFu),
                   static_cast<int32_t>(packet.data >> 16));
  }
  const bool down = packet.code == CMD_KEY_DOWN;
  return forward(source, outlet, [&](const InputContext& context) {
    if (!down && !keyWasDown(*context.tracking, packet.param)) return;
    markKey(*context.tracking, packet.param, down);
    emitPacket(context, packet);
  });
}
