/*
 * Turns the text of a key or chord into virtual key codes by table lookup. ParseKeyChord lowers
 * the text, takes modifier names off the front, one for each dash, and hands the rest to
 * singleKey, which tries a letter or digit, then the named keys, then a number. The caller may use
 * the chord only when the result is true, since a failed parse can leave modifiers in it.
 */
#include "cli/key_names.h"

#include <cstdio>

#include "cli/cli_args.h"

namespace {

struct NamedKey {
  const char* name;
  uint8_t key;
};

// The handheld's keys: the navigation pad, the action button, the Windows key
// (which shows Today) and the five hardware buttons in their order on the case.
const NamedKey NAMED_KEYS[] = {
    {"enter", 0x0D},    {"return", 0x0D},   {"escape", 0x1B},  {"esc", 0x1B},
    {"tab", 0x09},      {"backspace", 0x08}, {"space", 0x20},  {"delete", 0x2E},
    {"up", 0x26},       {"down", 0x28},     {"left", 0x25},    {"right", 0x27},
    {"action", 0x86},   {"home", 0x5B},     {"start", 0x5B},   {"calendar", 0xC1},
    {"contacts", 0xC2}, {"inbox", 0xC3},    {"tasks", 0xC4},   {"notes", 0xC5},
    {"shift", VK_SHIFT_KEY}, {"ctrl", VK_CONTROL_KEY}, {"alt", VK_MENU_KEY},
};

// Only these names may stand before a dash, so "enter-c" is refused.
const NamedKey MODIFIERS[] = {
    {"shift", VK_SHIFT_KEY}, {"ctrl", VK_CONTROL_KEY}, {"control", VK_CONTROL_KEY},
    {"alt", VK_MENU_KEY},
};

std::string lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

bool singleKey(const std::string& name, uint8_t* key) {
  // Letters and digits have their upper-case ASCII value as key code: "a" gives 0x41. This comes
  // before the number parse, so "7" is the digit key 0x37 and not code 7, which has to be written
  // 0x07.
  if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9'))) {
    *key = static_cast<uint8_t>(name[0] >= 'a' ? name[0] - 'a' + 'A' : name[0]);
    return true;
  }
  for (const NamedKey& entry : NAMED_KEYS) {
    if (name == entry.name) {
      *key = entry.key;
      return true;
    }
  }
  int64_t number = 0;
  if (ParseWholeNumber(name, 1, 254, &number)) {
    *key = static_cast<uint8_t>(number);
    return true;
  }
  return false;
}

bool modifier(const std::string& name, uint8_t* key) {
  for (const NamedKey& entry : MODIFIERS) {
    if (name == entry.name) {
      *key = entry.key;
      return true;
    }
  }
  return false;
}

}  // namespace

bool ParseKeyChord(const std::string& text, KeyChord* chord, std::string* error) {
  *chord = KeyChord();
  const std::string name = lower(text);
  size_t start = 0;
  // "ctrl-c", "ctrl-shift-tab"; a lone "-" or a trailing one is a key of its own.
  for (size_t dash = name.find('-', start); dash != std::string::npos && dash + 1 < name.size();
       dash = name.find('-', start)) {
    uint8_t key = 0;
    // An empty or unknown part ends the search, and singleKey gets everything from start on.
    // "ctrl-c" stores 0x11, moves start to 5 and leaves "c".
    if (dash == start || !modifier(name.substr(start, dash - start), &key)) break;
    chord->modifiers.push_back(key);
    start = dash + 1;
  }
  if (singleKey(name.substr(start), &chord->key)) return true;
  *error = "'" + text + "' is not a key: give a name (" + KeyNameList() +
           "), a letter or digit, a chord such as ctrl-c, or a number from 1 to 254";
  return false;
}

// Kept by hand apart from NAMED_KEYS: a name added there shows up in messages only when it is
// added here too.
std::string KeyNameList() {
  return "enter, escape, tab, backspace, space, delete, up, down, left, right, action, "
         "home or start, calendar, contacts, inbox, tasks, notes";
}

