/*
 * Converts pointer and key state to the wire's packed words and back. The pen flags go through one
 * table read in both directions, so the two conversions cannot disagree. The key data is packed
 * and unpacked with the same shift and bit constants.
 */
#include "viewer/core/input_events.h"

namespace {

// Wire pen flag, portable bit, and which of PointerState's fields it is in.
struct PenFlagBit {
  uint32_t flag;
  uint8_t bit;
  bool modifier;
};
constexpr PenFlagBit PEN_FLAG_BITS[] = {
    {LEFT_BUTTON_FLAG, BUTTON_LEFT, false}, {0x0002, BUTTON_RIGHT, false},
    {0x0004, MODIFIER_SHIFT, true},         {0x0008, MODIFIER_CONTROL, true},
    {0x0010, BUTTON_MIDDLE, false},         {0x0020, BUTTON_X1, false},
    {0x0040, BUTTON_X2, false},
};

constexpr uint32_t KEY_EXTENDED_BIT = 1u << 24;
constexpr uint32_t KEY_RESERVED_SHIFT = 25;
constexpr uint32_t KEY_ALT_HELD_BIT = 1u << 29;
constexpr uint32_t KEY_WAS_DOWN_BIT = 1u << 30;
constexpr uint32_t KEY_RELEASED_BIT = 1u << 31;

}  // namespace

uint32_t PenFlagsOf(PointerState held) {
  uint32_t flags = 0;
  for (const PenFlagBit& entry : PEN_FLAG_BITS) {
    // Buttons and modifiers reuse the same bit values, so the entry must say which field to test:
    // left button with Shift is 0x01 in both and gives 0x0001 | 0x0004 = 0x0005.
    const uint8_t field = entry.modifier ? held.modifiers : held.buttons;
    if ((field & entry.bit) != 0) flags |= entry.flag;
  }
  return flags;
}

PointerState PointerStateOfPenFlags(uint32_t flags) {
  PointerState held;
  for (const PenFlagBit& entry : PEN_FLAG_BITS) {
    if ((flags & entry.flag) == 0) continue;
    uint8_t& field = entry.modifier ? held.modifiers : held.buttons;
    field = static_cast<uint8_t>(field | entry.bit);
  }
  return held;
}

uint32_t KeyDataOf(const KeyEvent& event) {
  // The mask keeps the reserved bits from spilling into the Alt bit. Repeat count 1, scan code
  // 0x1E, wasDown and released give 0xC01E0001.
  uint32_t data = event.repeatCount | (static_cast<uint32_t>(event.scanCode) << 16) |
                  (static_cast<uint32_t>(event.reservedBits & 0x0Fu) << KEY_RESERVED_SHIFT);
  if (event.extended) data |= KEY_EXTENDED_BIT;
  if (event.altHeld) data |= KEY_ALT_HELD_BIT;
  if (event.wasDown) data |= KEY_WAS_DOWN_BIT;
  if (event.released) data |= KEY_RELEASED_BIT;
  return data;
}

KeyEvent KeyEventOfData(uint32_t key, bool down, uint32_t data) {
  KeyEvent event;
  event.key = key;
  // Taken from the argument, not from bit 31, so down and released are independent.
  event.down = down;
  event.repeatCount = static_cast<uint16_t>(data & 0xFFFFu);
  event.scanCode = static_cast<uint8_t>((data >> 16) & 0xFFu);
  event.extended = (data & KEY_EXTENDED_BIT) != 0;
  event.reservedBits = static_cast<uint8_t>((data >> KEY_RESERVED_SHIFT) & 0x0Fu);
  event.altHeld = (data & KEY_ALT_HELD_BIT) != 0;
  event.wasDown = (data & KEY_WAS_DOWN_BIT) != 0;
  event.released = (data & KEY_RELEASED_BIT) != 0;
  return event;
}
