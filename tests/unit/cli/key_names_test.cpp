// Key names, chords and the keys that type each character.
#include <gtest/gtest.h>

#include <string>

#include "cli/key_names.h"

namespace {

// Checks two ways of turning text into key codes against small tables. ParseKeyChord reads a whole
// argument as modifiers plus one key, while KeyForCharacter gives the key and shift state that
// type a single character. Both are tried with input they must refuse, too.
TEST(KeyNames, NamesChordsAndNumbers) {
  const struct {
    const char* text;
    std::vector<uint8_t> modifiers;
    uint8_t key;
  } CASES[] = {
      {"enter", {}, 0x0D},      {"ESCAPE", {}, 0x1B},   {"notes", {}, 0xC5},
      {"calendar", {}, 0xC1},   {"home", {}, 0x5B},     {"action", {}, 0x86},
      {"a", {}, 0x41},          {"7", {}, 0x37},        {"0x41", {}, 0x41},
      {"254", {}, 0xFE},        {"ctrl-c", {0x11}, 0x43}, {"Ctrl-Shift-Tab", {0x11, 0x10}, 0x09},
      {"-", {}, 0},             {"ctrl--", {0x11}, 0},
  };
  for (const auto& c : CASES) {
    KeyChord chord;
    std::string error;
    const bool parsed = ParseKeyChord(c.text, &chord, &error);
    // Key 0 in the table marks text that must be refused, such as "ctrl--"; the chord is then not
    // looked at.
    if (c.key == 0) {
      EXPECT_FALSE(parsed) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed) << c.text << ": " << error;
    // Comparing vectors also fixes the order: Ctrl-Shift-Tab must give 0x11 before 0x10, as
    // written.
    EXPECT_EQ(chord.modifiers, c.modifiers) << c.text;
    EXPECT_EQ(chord.key, c.key) << c.text;
  }
  KeyChord chord;
  std::string error;
  for (const char* bad : {"0", "255", "entr", "ctrl-", "hyper-c"}) {
    const bool parsed = ParseKeyChord(bad, &chord, &error);
    EXPECT_EQ(parsed, std::string(bad) == "0") << bad;  // "0" is the digit key
  }
}

TEST(KeyNames, EveryPrintableCharacterHasAKey) {
  const struct {
    char c;
    uint8_t key;
    bool shifted;
  } CASES[] = {{'a', 0x41, false}, {'Z', 0x5A, true}, {'0', 0x30, false}, {'!', 0x31, true},
               {')', 0x30, true},  {' ', 0x20, false}, {'~', 0xC0, true}, {'"', 0xDE, true},
               {'/', 0xBF, false}, {'_', 0xBD, true}};
  for (const auto& c : CASES) {
    uint8_t key = 0;
    bool shifted = false;
    ASSERT_TRUE(KeyForCharacter(c.c, &key, &shifted)) << c.c;
    EXPECT_EQ(key, c.key) << c.c;
    // '0' and ')' share key 0x30, so only shifted tells them apart.
    EXPECT_EQ(shifted, c.shifted) << c.c;
  }
  for (int c = 0x20; c < 0x7F; ++c) {
    uint8_t key = 0;
    bool shifted = false;
    EXPECT_TRUE(KeyForCharacter(static_cast<char>(c), &key, &shifted)) << c;
  }
  uint8_t key = 0;
  bool shifted = false;
  // Tab lies below the printable range and 0x7F just above it; the tab key is reached by name
  // instead, as in Ctrl-Shift-Tab.
  EXPECT_FALSE(KeyForCharacter('\t', &key, &shifted));
  EXPECT_FALSE(KeyForCharacter('\x7F', &key, &shifted));
}

}  // namespace
