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

// Unshifted and shifted characters of the keys beyond letters and digits.
struct SymbolKey {
  char plain;
  char shifted;
  uint8_t key;
};

const SymbolKey SYMBOL_KEYS[] = {
    {';', ':', 0xBA}, {'=', '+', 0xBB}, {',', '<', 0xBC}, {'-', '_', 0xBD}, {'.', '>', 0xBE},
    {'/', '?', 0xBF}, {'`', '~', 0xC0}, {'[', '{', 0xDB}, {'\\', '|', 0xDC}, {']', '}', 0xDD},
    {'\'', '"', 0xDE},
};

const char SHIFTED_DIGITS[] = ")!@#$%^&*(";

}  // namespace

bool ParseKeyChord(const std::string& text, KeyChord* chord, std::string* error) {
  *chord = KeyChord();
  const std::string name = lower(text);
  size_t start = 0;
  // "ctrl-c", "ctrl-shift-tab"; a lone "-" or a trailing one is a key of its own.
  for (size_t dash = name.find('-', start); dash != std::string::npos && dash + 1 < name.size();
       dash = name.find('-', start)) {
    uint8_t key = 0;
    if (dash == start || !modifier(name.substr(start, dash - start), &key)) break;
    chord->modifiers.push_back(key);
    start = dash + 1;
  }
  if (singleKey(name.substr(start), &chord->key)) return true;
  *error = "'" + text + "' is not a key: give a name (" + KeyNameList() +
           "), a letter or digit, a chord such as ctrl-c, or a number from 1 to 254";
  return false;
}

bool KeyForCharacter(char character, uint8_t* key, bool* shifted) {
  *shifted = false;
  if (character >= 'a' && character <= 'z') {
    *key = static_cast<uint8_t>(character - 'a' + 'A');
    return true;
  }
  if (character >= 'A' && character <= 'Z') {
    *key = static_cast<uint8_t>(character);
    *shifted = true;
    return true;
  }
  if (character >= '0' && character <= '9') {
    *key = static_cast<uint8_t>(character);
    return true;
  }
  if (character == ' ') {
    *key = 0x20;
    return true;
  }
  for (int digit = 0; digit < 10; ++digit) {
    if (character == SHIFTED_DIGITS[digit]) {
      *key = static_cast<uint8_t>('0' + digit);
      *shifted = true;
      return true;
    }
  }
  for (const SymbolKey& entry : SYMBOL_KEYS) {
    if (character == entry.plain || character == entry.shifted) {
      *key = entry.key;
      *shifted = character == entry.shifted;
      return true;
    }
  }
  return false;
}

std::string KeyNameList() {
  return "enter, escape, tab, backspace, space, delete, up, down, left, right, action, "
         "home or start, calendar, contacts, inbox, tasks, notes";
}

namespace {

// The code point of the UTF-8 sequence at `at`, and its length; false when
// the bytes there are not UTF-8.
bool decodeUtf8(const std::string& text, size_t at, uint32_t* codePoint, size_t* length) {
  const uint8_t lead = static_cast<uint8_t>(text[at]);
  size_t count = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                 : (lead >> 3) == 0x1E ? 4 : 0;
  if (count == 0 || at + count > text.size()) return false;
  uint32_t value = count == 1 ? lead : lead & (0x7F >> count);
  for (size_t i = 1; i < count; ++i) {
    const uint8_t next = static_cast<uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  static const uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < SMALLEST[count] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return false;
  }
  *codePoint = value;
  *length = count;
  return true;
}

}  // namespace

std::string DescribeCharacterAt(const std::string& text, size_t at) {
  size_t position = 1;
  for (size_t i = 0; i < at; ++i) {
    if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) ++position;
  }
  const std::string where = "character " + std::to_string(position) + " of the text";
  uint32_t codePoint = 0;
  size_t length = 0;
  char code[32];
  if (!decodeUtf8(text, at, &codePoint, &length)) {
    std::snprintf(code, sizeof code, "0x%02X", static_cast<uint8_t>(text[at]));
    return std::string("the byte ") + code + ", which is not UTF-8, at " + where;
  }
  std::snprintf(code, sizeof code, "U+%04X", codePoint);
  const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0);
  return (control ? std::string(code) : "'" + text.substr(at, length) + "' (" + code + ")") +
         ", " + where;
}
