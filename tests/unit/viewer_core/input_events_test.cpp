#include <gtest/gtest.h>

#include <cstdint>

#include "viewer/core/input_events.h"

namespace {

// Every pen flag the wire defines comes back from the portable state it maps
// to, alone and together; bits the wire does not define are dropped.
TEST(InputEvents, PenFlagsRoundTripThroughThePortableState) {
  for (uint32_t flags = 0; flags < 0x80; ++flags) {
    EXPECT_EQ(PenFlagsOf(PointerStateOfPenFlags(flags)), flags) << std::hex << flags;
  }
  EXPECT_EQ(PenFlagsOf(PointerStateOfPenFlags(0xFF80u | 0x0009u)), 0x0009u);
  const PointerState shiftDrag{BUTTON_LEFT, MODIFIER_SHIFT};
  EXPECT_EQ(PenFlagsOf(shiftDrag), 0x0005u);  // MK_LBUTTON | MK_SHIFT
  EXPECT_EQ(PenFlagsOf(LEFT_BUTTON_HELD), LEFT_BUTTON_FLAG);
  EXPECT_EQ(PenFlagsOf(NOTHING_HELD), 0u);
}

// The key data keeps every bit it came with, whichever field holds it.
TEST(InputEvents, KeyDataRoundTripsBitForBit) {
  const uint32_t samples[] = {0,          1,          0x001E0001, 0xC01E0001, 0x01480001,
                              0x20380001, 0x1E000000, 0xFFFFFFFF, 0x40000105, 0x80000000};
  for (uint32_t data : samples) {
    EXPECT_EQ(KeyDataOf(KeyEventOfData(0x41, true, data)), data) << std::hex << data;
  }
}

TEST(InputEvents, KeyEventFieldsAreTheKeyDataFields) {
  const KeyEvent release = KeyEventOfData(0x26, false, 0xC1480001);  // up arrow, released
  EXPECT_EQ(release.key, 0x26u);
  EXPECT_FALSE(release.down);
  EXPECT_EQ(release.repeatCount, 1);
  EXPECT_EQ(release.scanCode, 0x48);
  EXPECT_TRUE(release.extended);
  EXPECT_FALSE(release.altHeld);
  EXPECT_TRUE(release.wasDown);
  EXPECT_TRUE(release.released);
  EXPECT_EQ(release.reservedBits, 0);

  KeyEvent press;
  press.key = 0x41;
  press.repeatCount = 3;
  press.scanCode = 0x1E;
  press.altHeld = true;
  EXPECT_EQ(KeyDataOf(press), 0x201E0003u);
}

}  // namespace
