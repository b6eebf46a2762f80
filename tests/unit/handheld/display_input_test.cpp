// The handheld's display layout and the way injected pen coordinates come
// back to pixels.
#include <gtest/gtest.h>

#include <vector>

#include "agent/ce_platform.h"
#include "handheld/display.h"
#include "handheld/input_injection.h"

namespace {

// Checks the arithmetic between injected input, pixels and panel memory. AbsoluteToPixel must undo
// a scaling by 65536 / 240 = 273 and 65536 / 320 = 204, both rounded down. PenStepFor weighs the
// mouse flags against whether the pen is already down, and PanelOffset must give each pixel its
// own place in the panel.
TEST(PenMapping, EveryPixelTheAgentScalesComesBackToItself) {
  for (uint32_t x = 0; x < 240; ++x) ASSERT_EQ(AbsoluteToPixel(x * 273, 240), static_cast<int32_t>(x)) << x;
  // Dividing by the step of 204 matters: 319 * 204 = 65076 must give 319, while 65076 * 320 /
  // 65536 is below 318.
  for (uint32_t y = 0; y < 320; ++y) ASSERT_EQ(AbsoluteToPixel(y * 204, 320), static_cast<int32_t>(y)) << y;
}

TEST(PenMapping, ValuesPastTheScreenStayOnIt) {
  EXPECT_EQ(AbsoluteToPixel(65535, 240), 239);
  EXPECT_EQ(AbsoluteToPixel(65535, 320), 319);
  // A half step added for rounding must not wrap in 32 bits, or this would land on pixel 0.
  EXPECT_EQ(AbsoluteToPixel(0xFFFFFFFFu, 240), 239);
  EXPECT_EQ(AbsoluteToPixel(136, 240), 0);
  EXPECT_EQ(AbsoluteToPixel(137, 240), 1);
}

TEST(PenMapping, ButtonFlagsBecomePenSteps) {
  const uint32_t DOWN = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_MOVE;  // 0x8003
  const uint32_t UP = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTUP | MOUSEEVENTF_MOVE;      // 0x8005
  EXPECT_EQ(PenStepFor(DOWN, false), PenStep::Down);
  EXPECT_EQ(PenStepFor(DOWN, true), PenStep::Move);
  EXPECT_EQ(PenStepFor(UP, true), PenStep::Up);
  EXPECT_EQ(PenStepFor(UP, false), PenStep::None);
  EXPECT_EQ(PenStepFor(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, true), PenStep::Move);
  EXPECT_EQ(PenStepFor(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, false), PenStep::None);
}

TEST(PanelLayout, ColumnsAreLinesAndRowsRunDownwardsInMemory) {
  // A column takes 320 * 2 = 640 bytes, and (x, y) lies at x * 640 + (319 - y) * 2, so (0, 0) is
  // at 638.
  EXPECT_EQ(PanelOffset(0, 0), FRAME_BUFFER_OFFSET);
  EXPECT_EQ(PanelOffset(1, 0) - PanelOffset(0, 0), 640u);
  EXPECT_EQ(PanelOffset(0, 0) - PanelOffset(0, 1), 2u);
  // Every pixel has its own two bytes, and together they fill the panel.
  std::vector<int> used(PANEL_BYTES, 0);
  for (uint32_t y = 0; y < 320; ++y) {
    for (uint32_t x = 0; x < 240; ++x) {
      const uint32_t offset = PanelOffset(x, y);
      ASSERT_LT(offset + 1, PANEL_BYTES);
      ++used[offset];
      ++used[offset + 1];
    }
  }
  for (uint32_t i = 0; i < PANEL_BYTES; ++i) ASSERT_EQ(used[i], 1) << i;
  EXPECT_EQ(PanelOffset(0, 319), 0u);
  EXPECT_EQ(PanelOffset(239, 0) + 1, PANEL_BYTES - 1);
}

}  // namespace
