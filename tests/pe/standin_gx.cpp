// A stand-in for the handheld's gx.dll, as a Windows DLL: the Game API calls
// the agent makes, exported under the handheld's decorated names (see
// standin_gx.def), over a panel that shows the test picture, by default in
// the handheld's layout. The test program reads the call counts through
// StandInGxCounts and reports other panels through StandInGxUseLayout.
#include <windows.h>

#include <cstdint>

#include "tests/pe/display_properties.h"
#include "tests/pe/test_picture.h"

namespace {

// Room for a pitch of up to 1 KiB either way.
constexpr int32_t PANEL_BYTES = 1024 * 320 + 2;
constexpr DisplayProperties HANDHELD_PANEL = {240, 320, 640, -2, 16, 0x20 | 0x80};

alignas(8) uint8_t panel[PANEL_BYTES];
DisplayProperties reported = HANDHELD_PANEL;
// Pixel (x, y) lies at panel + topLeftOffset + rightStep x + downStep y.
int32_t rightStep = HANDHELD_PANEL.cbxPitch;
int32_t downStep = HANDHELD_PANEL.cbyPitch;
int32_t topLeftOffset = 638;
volatile LONG counts[4];  // open, close, begin, end

void showTestPicture() {
  for (int32_t y = 0; y < 320; ++y) {
    for (int32_t x = 0; x < 240; ++x) {
      const uint16_t value = TestPicturePixel(x, y);
      uint8_t* at = panel + topLeftOffset + rightStep * x + downStep * y;
      at[0] = static_cast<uint8_t>(value);
      at[1] = static_cast<uint8_t>(value >> 8);
    }
  }
}

// The padding between lines gets a pattern, so that a reader that ignores
// the steps sees something other than the picture.
void fillPanel() {
  for (int32_t i = 0; i < PANEL_BYTES; ++i) panel[i] = static_cast<uint8_t>(0x5A ^ (i * 7));
  showTestPicture();
}

}  // namespace

extern "C" {

int StandIn_GXOpenDisplay(HWND, DWORD) {
  fillPanel();
  InterlockedIncrement(&counts[0]);
  return 1;
}

int StandIn_GXCloseDisplay() {
  InterlockedIncrement(&counts[1]);
  return 1;
}

DisplayProperties StandIn_GXGetDisplayProperties() { return reported; }

void* StandIn_GXBeginDraw() {
  InterlockedIncrement(&counts[2]);
  return panel + topLeftOffset;
}

int StandIn_GXEndDraw() {
  InterlockedIncrement(&counts[3]);
  return 1;
}

// open, close, begin and end calls so far.
void StandInGxCounts(int32_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = counts[i];
}

// What GXGetDisplayProperties reports from now on. Steps that fit the panel
// memory lay the test picture out anew with them; others leave it as it was.
void StandInGxUseLayout(const DisplayProperties* properties) {
  reported = *properties;
  const int64_t spanX = static_cast<int64_t>(properties->cbxPitch) * 239;
  const int64_t spanY = static_cast<int64_t>(properties->cbyPitch) * 319;
  const int64_t low = (spanX < 0 ? spanX : 0) + (spanY < 0 ? spanY : 0);
  const int64_t high = (spanX > 0 ? spanX : 0) + (spanY > 0 ? spanY : 0);
  if (high - low + 2 > PANEL_BYTES) return;
  rightStep = properties->cbxPitch;
  downStep = properties->cbyPitch;
  topLeftOffset = static_cast<int32_t>(-low);
  fillPanel();
}

}  // extern "C"
