/*
 * Turns one text message into a ClientMessage in two stages. Reader walks the text once from left
 * to right while parseObject collects the pairs in a map; parseByType then picks the checks for
 * the "type" and copies the values over, without looking at the text again. A refused value ends
 * the parse at once. By then out may be partly filled, its kind included, so its contents count
 * only after true.
 */
#include "cli/gateway/client_message.h"

#include <map>

#include "cli/gateway/recording_names.h"

namespace {

// One JSON value of a flat object: a string, a whole number or a boolean.
struct JsonValue {
  enum Kind : uint8_t { String, Number, Boolean } kind = String;
  std::string text;
  int64_t number = 0;
};

struct Reader {
  const std::string& text;
  size_t at = 0;

  void skipSpace() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' ||
                                text[at] == '\r')) {
      ++at;
    }
  }
  // Leading spaces are skipped even when this returns false, but the character itself is consumed
  // only on a match, so a caller can try one character and then another.
  bool take(char c) {
    skipSpace();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  // Strings of printable ASCII; the messages need nothing more, so escapes
  // other than \" and \\ are refused rather than half-handled.
  bool string(std::string* out) {
    if (!take('"')) return false;
    while (at < text.size()) {
      char c = text[at++];
      if (c == '"') return true;
      if (c == '\\') {
        if (at >= text.size() || (text[at] != '"' && text[at] != '\\')) return false;
        // The escaped character is taken here, so an escaped quote never meets the test above that
        // ends the string.
        c = text[at++];
      } else if (c < ' ' || c > '~') {
        return false;
      }
      out->push_back(c);
    }
    return false;
  }
  // Stops at the first character that is not a digit: 1.5 yields 1 and leaves .5, which
  // parseObject refuses because it wants a comma or a closing brace there.
  bool number(int64_t* out) {
    skipSpace();
    const bool negative = at < text.size() && text[at] == '-';
    if (negative) ++at;
    const size_t start = at;
    int64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // At most twelve digits, leading zeros included, so value cannot exceed 999999999999 and
      // never overflows. The largest limit asked for below, 0xFFFFFFFF, has ten.
      if (at - start >= 12) return false;
      value = value * 10 + (text[at++] - '0');
    }
    if (at == start) return false;
    *out = negative ? -value : value;
    return true;
  }
  bool literal(const char* word) {
    skipSpace();
    const std::string w = word;
    if (text.compare(at, w.size(), w) != 0) return false;
    at += w.size();
    return true;
  }
  // What is neither a string nor a boolean goes to number(), which refuses null, arrays and nested
  // objects at their first character; this keeps the object flat.
  bool value(JsonValue* out) {
    skipSpace();
    if (at >= text.size()) return false;
    if (text[at] == '"') {
      out->kind = JsonValue::String;
      return string(&out->text);
    }
    if (literal("true") || literal("false")) {
      out->kind = JsonValue::Boolean;
      // The position is now just past the word, so two back is the u of true or the s of false.
      out->number = text[at - 2] == 'u' ? 1 : 0;
      return true;
    }
    out->kind = JsonValue::Number;
    return number(&out->number);
  }
};

bool parseObject(const std::string& text, std::map<std::string, JsonValue>* fields) {
  Reader reader{text};
  if (!reader.take('{')) return false;
  if (!reader.take('}')) {
    // A comma must be followed by another pair: {"a":1,} fails for want of a key.
    do {
      std::string key;
      JsonValue value;
      if (!reader.string(&key) || !reader.take(':') || !reader.value(&value)) return false;
      if (!fields->emplace(key, value).second) return false;  // a key given twice
    } while (reader.take(','));
    if (!reader.take('}')) return false;
  }
  reader.skipSpace();
  // Only spaces may follow the closing brace.
  return reader.at == text.size();
}

using Fields = std::map<std::string, JsonValue>;

// Every one of `names` is present; other fields are let be, so that a newer
// page's additions do not cut it off.
bool hasFields(const Fields& fields, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (fields.count(name) == 0) return false;
  }
  return true;
}

// Both limits are inclusive, and out is written only on success. A number sent in quotes, such as
// "5", is refused by its kind.
bool numberIn(const Fields& fields, const char* name, int64_t min, int64_t max, int64_t* out) {
  const auto found = fields.find(name);
  if (found == fields.end() || found->second.kind != JsonValue::Number) return false;
  if (found->second.number < min || found->second.number > max) return false;
  *out = found->second.number;
  return true;
}

bool stringField(const Fields& fields, const char* name, std::string* out) {
  const auto found = fields.find(name);
  if (found == fields.end() || found->second.kind != JsonValue::String) return false;
  *out = found->second.text;
  return true;
}

bool parsePen(const Fields& fields, ClientMessage* out) {
  std::string action;
  int64_t x = 0, y = 0, flags = 0;
  if (!hasFields(fields, {"action", "x", "y", "flags"}) || !stringField(fields, "action", &action) ||
      !numberIn(fields, "x", 0, SCREEN_WIDTH - 1, &x) ||
      !numberIn(fields, "y", 0, SCREEN_HEIGHT - 1, &y) || !numberIn(fields, "flags", 0, 0xFFFF, &flags)) {
    return false;
  }
  if (action == "down") {
    out->penCode = CMD_MOUSE_DOWN;
  } else if (action == "move") {
    out->penCode = CMD_MOUSE_MOVE;
  } else if (action == "up") {
    out->penCode = CMD_MOUSE_UP;
  } else if (action == "double") {
    out->penCode = CMD_DOUBLE_CLICK;
  } else {
    return false;
  }
  out->x = static_cast<int32_t>(x);
  out->y = static_cast<int32_t>(y);
  out->flags = static_cast<uint32_t>(flags);
  return true;
}

bool parseKey(const Fields& fields, ClientMessage* out) {
  std::string action;
  int64_t vk = 0, data = 0;
  if (!hasFields(fields, {"action", "vk", "data"}) || !stringField(fields, "action", &action) ||
      !numberIn(fields, "vk", 1, 255, &vk) || !numberIn(fields, "data", 0, 0xFFFFFFFFll, &data) ||
      (action != "down" && action != "up")) {
    return false;
  }
  out->keyDown = action == "down";
  out->virtualKey = static_cast<uint32_t>(vk);
  out->keyData = static_cast<uint32_t>(data);
  // The field may be absent. When present it must be a boolean: a 1 sets keyTyped, but the kind
  // test still refuses the message.
  const auto typed = fields.find("typed");
  if (typed == fields.end()) return true;
  out->keyTyped = typed->second.number != 0;
  return typed->second.kind == JsonValue::Boolean;
}

bool parseByType(const std::string& type, const Fields& fields, ClientMessage* out) {
  std::string text;
  int64_t key = 0;
  if (type == "pen") {
    out->kind = ClientMessage::Pen;
    return parsePen(fields, out);
  }
  if (type == "key") {
    out->kind = ClientMessage::Key;
    return parseKey(fields, out);
  }
  if (type == "button") {
    out->kind = ClientMessage::Button;
    if (!hasFields(fields, {"key"}) || !numberIn(fields, "key", 0, 255, &key)) return false;
    out->virtualKey = static_cast<uint32_t>(key);
    return true;
  }
  if (type == "control" || type == "refresh") {
    out->kind = type == "control" ? ClientMessage::Control : ClientMessage::Refresh;
    // An empty list makes this true: these two types need no further field.
    return hasFields(fields, {});
  }
  if (type == "mode") {
    out->kind = ClientMessage::Mode;
    if (!hasFields(fields, {"mode"}) || !stringField(fields, "mode", &text)) return false;
    // Any text but low gives High for the moment; the return then refuses what is neither, such as
    // "medium".
    out->mode = text == "low" ? ColorMode::Low : ColorMode::High;
    return text == "low" || text == "high";
  }
  if (type == "record") {
    out->kind = ClientMessage::Record;
    if (!hasFields(fields, {"action"}) || !stringField(fields, "action", &text)) return false;
    out->recordStart = text == "start";
    return text == "start" || text == "stop";
  }
  if (type == "play") {
    out->kind = ClientMessage::Play;
    return hasFields(fields, {"name"}) && stringField(fields, "name", &out->name) &&
           IsRecordingName(out->name);
  }
  return false;
}

}  // namespace

// Members the message does not carry keep what out held before, keyTyped for one, so pass a fresh
// ClientMessage each time.
bool ParseClientMessage(const std::string& text, ClientMessage* out) {
  Fields fields;
  std::string type;
  if (!parseObject(text, &fields) || !stringField(fields, "type", &type)) return false;
  return parseByType(type, fields, out);
}
