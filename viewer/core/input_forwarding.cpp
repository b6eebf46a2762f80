#include "viewer/core/input_forwarding.h"

#include "viewer/core/hot_spots.h"

namespace {

// The event's point on the handheld's screen, signed: under capture a point
// left of or above the client must clamp to 0, not to the far edge.
PicturePoint devicePointOf(const PointerEvent& event, const ViewState& view) {
  PicturePoint point = clientToPicture(event.x, event.y, view);
  // The skin offsets come off after the division: they are in unscaled pixels.
  if (view.skin) {
    point.x -= SKIN_SCREEN_X;
    point.y -= SKIN_SCREEN_Y;
  }
  return point;
}

}  // namespace

uint32_t mapClientToDevice(const PointerEvent& event, const ViewState& view) {
  const PicturePoint point = devicePointOf(event, view);
  return PackDevicePoint(point.x, point.y);
}

bool isSpecialKey(uint32_t virtualKey) {
  return virtualKey == 0x86 || (virtualKey >= 0xC0 && virtualKey <= 0xC6);
}

int32_t buildKeyPackets(const KeyEvent& event, CommandPacket out[2]) {
  const uint8_t code = event.down ? CMD_KEY_DOWN : CMD_KEY_UP;
  const uint32_t data = KeyDataOf(event);
  if (isSpecialKey(event.key)) {
    // The handheld sees Windows down, key down; at release Windows up, key up.
    out[0] = CommandPacket{code, WINDOWS_KEY, data};
    out[1] = CommandPacket{code, event.key, data};
    return 2;
  }
  // Only the low byte of the repeat count goes with an ordinary key.
  out[0] = CommandPacket{code, event.key, data & 0xFFu};
  return 1;
}

CommandPacket makePenPacket(uint8_t code, PointerState held, uint32_t devicePoint) {
  return CommandPacket{code, PenFlagsOf(held), devicePoint};
}

void emitPacket(const InputContext& context, const CommandPacket& packet) {
  const ViewerEffects* effects = context.effects;
  // Recorded before it is sent, so a recording holds exactly what went out.
  if (context.recorder != nullptr && context.recorder->sessionMode == RecorderMode::Recording) {
    const uint32_t now = effects != nullptr ? EffectTickCount(*effects) : 0;
    appendRecord(*context.recorder, packet, now);
  }
  if (effects == nullptr) return;
  if (effects->sendPacket != nullptr) {
    effects->sendPacket(effects->context, packet);
  } else if (effects->link != nullptr) {
    effects->link->sendPacket(packet);
  }
  EffectInputSent(*effects);
}

bool keyWasDown(const InputTracking& tracking, uint32_t virtualKey) {
  return virtualKey < 256 && (tracking.keysDown[virtualKey >> 3] & (1u << (virtualKey & 7))) != 0;
}

void markKey(InputTracking& tracking, uint32_t virtualKey, bool down) {
  if (virtualKey >= 256) return;
  const uint8_t bit = static_cast<uint8_t>(1u << (virtualKey & 7));
  uint8_t& byte = tracking.keysDown[virtualKey >> 3];
  byte = static_cast<uint8_t>(down ? (byte | bit) : (byte & ~bit));
}

void ForgetSentInput(InputTracking& tracking) { tracking = InputTracking{}; }

bool LinkIsLive(const InputContext& context) {
  const ViewerEffects* effects = context.effects;
  if (effects == nullptr) return false;
  // A sink's owner (the gateway) knows whether its session took the packets
  // and puts the tracking back itself when it did not.
  if (effects->sendPacket != nullptr) return true;
  return effects->link != nullptr && effects->link->stream != nullptr && !effects->link->broken;
}

namespace {

int32_t clampTo(int32_t value, int32_t last) {
  if (value < 0) return 0;
  return value > last ? last : value;
}

void emitPen(const InputContext& context, uint8_t code, PointerState held, uint32_t devicePoint) {
  if (context.tracking != nullptr) context.tracking->lastPoint = devicePoint;
  emitPacket(context, makePenPacket(code, held, devicePoint));
}

// A pen-down or double-click: only on the screen, where it begins a stroke.
void beginStroke(const InputContext& context, uint8_t code, const PointerEvent& event) {
  const PicturePoint p = devicePointOf(event, *context.view);
  if (!isOnScreen(p.x, p.y)) return;
  emitPen(context, code, event.held, PackDevicePoint(p.x, p.y));
  if (context.tracking != nullptr) context.tracking->strokeOnScreen = LinkIsLive(context);
}

// A move or pen-up: only within a stroke begun on the screen, held to its edge.
void continueStroke(const InputContext& context, uint8_t code, const PointerEvent& event) {
  if (context.tracking == nullptr) {
    emitPen(context, code, event.held, mapClientToDevice(event, *context.view));
    return;
  }
  if (!context.tracking->strokeOnScreen) return;
  const PicturePoint p = devicePointOf(event, *context.view);
  const uint32_t clamped =
      PackDevicePoint(clampTo(p.x, SCREEN_WIDTH - 1), clampTo(p.y, SCREEN_HEIGHT - 1));
  if (code == CMD_MOUSE_UP) context.tracking->strokeOnScreen = false;
  emitPen(context, code, event.held, clamped);
}

}  // namespace

bool isOnScreen(int32_t x, int32_t y) {
  return x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT;
}

void onKey(const InputContext& context, const KeyEvent& event) {
  InputTracking* tracking = context.tracking;
  if (tracking != nullptr && !event.down && !keyWasDown(*tracking, event.key)) return;
  CommandPacket packets[2];
  const int32_t count = buildKeyPackets(event, packets);
  for (int32_t i = 0; i < count; ++i) emitPacket(context, packets[i]);
  if (tracking != nullptr) markKey(*tracking, event.key, event.down && LinkIsLive(context));
}

void onMouseMove(const InputContext& context, const PointerEvent& event) {
  if ((event.held.buttons & BUTTON_LEFT) == 0 || context.view == nullptr) return;
  continueStroke(context, CMD_MOUSE_MOVE, event);
}

void onLeftButtonDown(const InputContext& context, const PointerEvent& event) {
  if (context.view == nullptr) return;
  if (context.view->skin && context.effects != nullptr &&
      hitTestHotSpots(*context.view, *context.effects, event.x, event.y)) {
    return;
  }
  beginStroke(context, CMD_MOUSE_DOWN, event);
}

void onLeftButtonUp(const InputContext& context, const PointerEvent& event) {
  if (context.view == nullptr) return;
  continueStroke(context, CMD_MOUSE_UP, event);
}

void onLeftButtonDoubleClick(const InputContext& context, const PointerEvent& event) {
  if (context.view == nullptr) return;
  beginStroke(context, CMD_DOUBLE_CLICK, event);
}

void onCaptureLost(const InputContext& context) {
  InputTracking* tracking = context.tracking;
  if (tracking == nullptr || !tracking->strokeOnScreen) return;
  tracking->strokeOnScreen = false;
  emitPen(context, CMD_MOUSE_UP, NOTHING_HELD, tracking->lastPoint);
}

void onFocusLost(const InputContext& context) {
  if (context.tracking == nullptr) return;
  for (uint32_t key = 0; key < 256; ++key) {
    if (!keyWasDown(*context.tracking, key)) continue;
    KeyEvent release;
    release.key = key;
    release.down = false;
    onKey(context, release);
  }
}
