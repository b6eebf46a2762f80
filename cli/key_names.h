#pragma once
// Keys by name for `key`: names ("enter", "notes", "a", "7"), chords
// ("ctrl-c", "shift-tab") and numbers (1 to 254). What `type` types is
// viewer/core/typed_text.h's, included here for it.
// Plain functions over tables; any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/core/typed_text.h"

// Modifiers go down first in the order given and come up last in reverse.
struct KeyChord {
  std::vector<uint8_t> modifiers;  // VK_SHIFT, VK_CONTROL, VK_MENU
  uint8_t key = 0;
};

constexpr uint8_t VK_SHIFT_KEY = 0x10;
constexpr uint8_t VK_CONTROL_KEY = 0x11;
constexpr uint8_t VK_MENU_KEY = 0x12;

// A name, a chord or a number (decimal or 0x hex), without regard to case.
// False and a one-line reason when it is none of them.
bool ParseKeyChord(const std::string& text, KeyChord* chord, std::string* error);

// The names `key` accepts, for the help text.
std::string KeyNameList();
