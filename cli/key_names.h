#pragma once
// Keys by name for `key` and `type`: names ("enter", "notes", "a", "7"),
// chords ("ctrl-c", "shift-tab"), numbers (1 to 254), and the key presses that
// type one printable ASCII character on the handheld's US layout.
// Plain functions over tables; any thread.
#include <cstdint>
#include <string>
#include <vector>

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

// The key and whether shift goes with it for ' ' to '~'; false for any other
// character.
bool KeyForCharacter(char character, uint8_t* key, bool* shifted);

// The character of UTF-8 `text` that starts at byte `at`, for an error line:
// "'é' (U+00E9), character 3 of the text" (a control character by its code
// alone); a byte that is not UTF-8 is named as such.
std::string DescribeCharacterAt(const std::string& text, size_t at);

// The names `key` accepts, for the help text.
std::string KeyNameList();
