// A stand-in for the handheld's gx.dll, as a Windows DLL: the four Game API
// calls the agent makes, exported under the handheld's decorated names (see
// standin_gx.def), over a panel in the handheld's layout that shows the test
// picture. The test program reads the call counts through StandInGxCounts.
#include <windows.h>

#include <cstdint>

#include "tests/pe/test_picture.h"

namespace {

constexpr uint32_t PANEL_BYTES = 153600;
// The top-left pixel is the highest address of the panel's first line:
// pixel (x, y) lies at topLeft + 640 x - 2 y.
constexpr uint32_t TOP_LEFT_OFFSET = 638;

alignas(8) uint8_t panel[PANEL_BYTES];
volatile LONG counts[4];  // open, close, begin, end

void showTestPicture() {
  for (int32_t y = 0; y < 320; ++y) {
    for (int32_t x = 0; x < 240; ++x) {
      const uint16_t value = TestPicturePixel(x, y);
      uint8_t* at = panel + TOP_LEFT_OFFSET + 640 * x - 2 * y;
      at[0] = static_cast<uint8_t>(value);
      at[1] = static_cast<uint8_t>(value >> 8);
    }
  }
}

}  // namespace

extern "C" {

int StandIn_GXOpenDisplay(HWND, DWORD) {
  showTestPicture();
  InterlockedIncrement(&counts[0]);
  return 1;
}

int StandIn_GXCloseDisplay() {
  InterlockedIncrement(&counts[1]);
  return 1;
}

void* StandIn_GXBeginDraw() {
  InterlockedIncrement(&counts[2]);
  return panel + TOP_LEFT_OFFSET;
}

int StandIn_GXEndDraw() {
  InterlockedIncrement(&counts[3]);
  return 1;
}

// open, close, begin and end calls so far.
void StandInGxCounts(int32_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = counts[i];
}

}  // extern "C"
