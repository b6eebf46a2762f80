#pragma once
// The desktop's input as the core takes it, whatever window system it came
// from: a pointer event (where, which buttons and modifier keys are held) and
// a key event (which key, and how it was struck). Each shell converts its own
// messages into these once, at its edge; the packets for the handheld are
// built from them here, in the wire's own words, the pen flags and the key
// data (see command_packet.h).
//
// Plain values and free functions; any thread.
#include <cstdint>

// Bits of PointerState::buttons.
constexpr uint8_t BUTTON_LEFT = 0x01;
constexpr uint8_t BUTTON_RIGHT = 0x02;
constexpr uint8_t BUTTON_MIDDLE = 0x04;
constexpr uint8_t BUTTON_X1 = 0x08;
constexpr uint8_t BUTTON_X2 = 0x10;
// Bits of PointerState::modifiers.
constexpr uint8_t MODIFIER_SHIFT = 0x01;
constexpr uint8_t MODIFIER_CONTROL = 0x02;

// What is held while the pointer moves or a button changes.
struct PointerState {
  uint8_t buttons = 0;
  uint8_t modifiers = 0;
};

constexpr PointerState NOTHING_HELD{};
constexpr PointerState LEFT_BUTTON_HELD{BUTTON_LEFT, 0};

struct PointerEvent {
  // The client point; left of or above the client it is negative (only
  // while the pointer is captured, mid-stroke).
  int32_t x = 0;
  int32_t y = 0;
  PointerState held;
};

struct KeyEvent {
  uint32_t key = 0;          // the key's code: the handheld and the desktop number keys alike
  bool down = true;          // a press or its auto-repeat; false: a release
  uint16_t repeatCount = 0;  // presses this one event stands for
  uint8_t scanCode = 0;
  bool extended = false;     // right Ctrl and Alt, the arrows and the like off the keypad
  bool altHeld = false;
  bool wasDown = false;      // down before this event: an auto-repeat, or a release
  bool released = false;     // the key is going up
  uint8_t reservedBits = 0;  // the key data's unused bits, passed on as they came (0-15)
};

// The wire's pen flags (a pen packet's param): the buttons and modifiers
// held, bit for bit as the Windows key-state flags the handheld reads.
constexpr uint32_t LEFT_BUTTON_FLAG = 0x0001;

uint32_t PenFlagsOf(PointerState held);
// The inverse for flags that came over the wire; bits the wire does not
// define are dropped.
PointerState PointerStateOfPenFlags(uint32_t flags);

// The wire's key data (a key packet's data): the repeat count in bits 0-15,
// the scan code in 16-23, then extended (24), the reserved bits (25-28), Alt
// held (29), down before (30) and released (31).
uint32_t KeyDataOf(const KeyEvent& event);
// The inverse, for key data that came over the wire or from the CLI.
KeyEvent KeyEventOfData(uint32_t key, bool down, uint32_t data);
