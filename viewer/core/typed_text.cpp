#include "viewer/core/typed_text.h"

#include <cstdio>

namespace {

// The data of a typed key's press and release: the repeat count's low byte.
constexpr uint32_t TYPED_KEY_DATA = 0x01;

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

// The character that starts at text[at] and its length in bytes: a UTF-8
// sequence, or a lone byte that is none (length 1, *valid false).
uint32_t codePointAt(const std::string& text, size_t at, size_t* length, bool* valid) {
  const uint8_t lead = static_cast<uint8_t>(text[at]);
  const size_t extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
  *length = 1;
  *valid = lead < 0x80;
  if (extra == 0 || at + extra >= text.size()) return lead;
  uint32_t value = lead & (0x3Fu >> extra);
  for (size_t i = 1; i <= extra; ++i) {
    const uint8_t next = static_cast<uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return lead;
    value = value << 6 | (next & 0x3Fu);
  }
  *length = extra + 1;
  *valid = true;
  return value;
}

std::string describe(const std::string& text, size_t at, size_t length, uint32_t value, bool valid) {
  char code[32];
  if (!valid) {
    std::snprintf(code, sizeof code, "the byte 0x%02X (not UTF-8)", value);
    return code;
  }
  std::snprintf(code, sizeof code, "U+%04X", value);
  // Controls and the like would not show: only their code is named.
  if (value < 0x20 || value == 0x7F || (value >= 0x80 && value < 0xA0)) return code;
  return "'" + text.substr(at, length) + "' (" + code + ")";
}

}  // namespace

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

bool KeysForText(const std::string& text, std::vector<TypedKey>* keys, std::string* error) {
  keys->clear();
  if (text.size() > TYPED_TEXT_LIMIT) {
    *error = "cannot type " + std::to_string(text.size()) + " bytes of text: at most " +
             std::to_string(TYPED_TEXT_LIMIT) + " at once";
    return false;
  }
  size_t position = 1;  // in characters, as a person counts them
  for (size_t at = 0; at < text.size(); ++position) {
    const char c = text[at];
    TypedKey typed;
    if (c == '\n' || c == '\r') {
      // CR LF, as the Windows clipboard holds line ends, is one Return.
      at += c == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
      keys->push_back(TypedKey{RETURN_KEY, false});
      continue;
    }
    if (KeyForCharacter(c, &typed.key, &typed.shifted)) {
      keys->push_back(typed);
      ++at;
      continue;
    }
    size_t length = 1;
    bool valid = false;
    const uint32_t value = codePointAt(text, at, &length, &valid);
    *error = "cannot type " + describe(text, at, length, value, valid) + ", character " +
             std::to_string(position) + ": only printable ASCII and line ends can be typed";
    keys->clear();
    return false;
  }
  return true;
}

int32_t TypedKeyPackets(const TypedKey& typed, CommandPacket out[4]) {
  int32_t count = 0;
  if (typed.shifted) out[count++] = CommandPacket{CMD_KEY_DOWN, SHIFT_KEY, TYPED_KEY_DATA};
  out[count++] = CommandPacket{CMD_KEY_DOWN, typed.key, TYPED_KEY_DATA};
  out[count++] = CommandPacket{CMD_KEY_UP, typed.key, TYPED_KEY_DATA};
  if (typed.shifted) out[count++] = CommandPacket{CMD_KEY_UP, SHIFT_KEY, TYPED_KEY_DATA};
  return count;
}
