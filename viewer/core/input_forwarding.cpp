#include "viewer/core/input_forwarding.h"

#include "viewer/core/hot_spots.h"

uint32_t mapClientToDevice(uint32_t lParam, const ViewState& view) {
  PicturePoint point = clientToPicture(lParam, view);
  // The skin offsets come off after the division: they are in unscaled pixels.
  if (view.skin) {
    point.x -= SKIN_SCREEN_X;
    point.y -= SKIN_SCREEN_Y;
  }
  return PackDevicePoint(point.x, point.y);
}

bool isSpecialKey(uint32_t virtualKey) {
  return virtualKey == 0x86 || (virtualKey >= 0xC0 && virtualKey <= 0xC6);
}

int32_t buildKeyPackets(bool isDown, uint32_t virtualKey, uint32_t lParam, CommandPacket out[2]) {
  const uint8_t code = isDown ? CMD_KEY_DOWN : CMD_KEY_UP;
  if (isSpecialKey(virtualKey)) {
    // The handheld sees Windows down, key down; at release Windows up, key up.
    out[0] = CommandPacket{code, WINDOWS_KEY, lParam};
    out[1] = CommandPacket{code, virtualKey, lParam};
    return 2;
  }
  // Only the low byte of the repeat count goes with an ordinary key.
  out[0] = CommandPacket{code, virtualKey, lParam & 0xFFu};
  return 1;
}

CommandPacket makePenPacket(uint8_t code, uint32_t keyFlags, uint32_t devicePoint) {
  return CommandPacket{code, keyFlags, devicePoint};
}

void emitPacket(const InputContext& context, const CommandPacket& packet) {
  const ViewerEffects* effects = context.effects;
  // Recorded before it is sent, so a recording holds exactly what went out.
  if (context.recorder != nullptr && context.recorder->sessionMode == IDM_RECORD) {
    const uint32_t now = effects != nullptr ? EffectTickCount(*effects) : 0;
    appendRecord(*context.recorder, packet, now);
  }
  if (effects == nullptr || effects->link == nullptr) return;
  effects->link->sendPacket(packet);
}

void onKey(const InputContext& context, bool isDown, uint32_t wParam, uint32_t lParam) {
  CommandPacket packets[2];
  const int32_t count = buildKeyPackets(isDown, wParam, lParam, packets);
  for (int32_t i = 0; i < count; ++i) emitPacket(context, packets[i]);
}

namespace {

void emitPen(const InputContext& context, uint8_t code, uint32_t wParam, uint32_t lParam) {
  if (context.view == nullptr) return;
  emitPacket(context, makePenPacket(code, wParam, mapClientToDevice(lParam, *context.view)));
}

}  // namespace

void onMouseMove(const InputContext& context, uint32_t wParam, uint32_t lParam) {
  if ((wParam & LEFT_BUTTON_FLAG) == 0) return;
  emitPen(context, CMD_MOUSE_MOVE, wParam, lParam);
}

void onLeftButtonDown(const InputContext& context, uint32_t wParam, uint32_t lParam) {
  if (context.view == nullptr) return;
  if (context.view->skin && context.effects != nullptr &&
      hitTestHotSpots(*context.view, *context.effects, lParam)) {
    return;
  }
  emitPen(context, CMD_MOUSE_DOWN, wParam, lParam);
}

void onLeftButtonUp(const InputContext& context, uint32_t wParam, uint32_t lParam) {
  emitPen(context, CMD_MOUSE_UP, wParam, lParam);
}

void onLeftButtonDoubleClick(const InputContext& context, uint32_t wParam, uint32_t lParam) {
  emitPen(context, CMD_DOUBLE_CLICK, wParam, lParam);
}
