#include "agent/panel_layout.h"

#include "protocol/limits.h"

namespace {

constexpr int32_t PIXEL_BYTES = 2;

// No panel line is this long; larger steps could wrap the address arithmetic.
constexpr int32_t LONGEST_STEP = 1 << 20;

bool withinReach(int32_t step) { return step >= -LONGEST_STEP && step <= LONGEST_STEP; }

int32_t magnitude(int32_t step) { return step < 0 ? -step : step; }

// One step moves a pixel along a line, the other a whole line, at least as
// long as the pixels on it.
bool stepsAddressThePanel(int32_t right, int32_t down) {
  if ((right & 1) != 0 || (down & 1) != 0) return false;
  if (magnitude(right) == PIXEL_BYTES) return magnitude(down) >= PIXEL_BYTES * SCREEN_WIDTH;
  if (magnitude(down) == PIXEL_BYTES) return magnitude(right) >= PIXEL_BYTES * SCREEN_HEIGHT;
  return false;
}

}  // namespace

const wchar_t* CheckPanelLayout(const GXDisplayProperties& properties, PanelSteps* steps) {
  if (properties.cxWidth != static_cast<DWORD>(SCREEN_WIDTH) ||
      properties.cyHeight != static_cast<DWORD>(SCREEN_HEIGHT)) {
    return L"ERROR: the display is not 240 x 320 pixels...\n";
  }
  if (properties.cBPP != 16 || (properties.ffFormat & kfDirect565) == 0) {
    return L"ERROR: the display is not 16-bit 5-6-5 colour...\n";
  }
  if (!withinReach(properties.cbxPitch) || !withinReach(properties.cbyPitch) ||
      !stepsAddressThePanel(properties.cbxPitch, properties.cbyPitch)) {
    return L"ERROR: the display's pixel steps do not address a 240 x 320 panel...\n";
  }
  steps->right = properties.cbxPitch;
  steps->down = properties.cbyPitch;
  return nullptr;
}
