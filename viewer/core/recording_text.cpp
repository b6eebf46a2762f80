/*
 * Turns recordings into editable text, one event a line, and back into 16-byte records. Going out,
 * each record is parsed and printed with both readable fields and raw hex values. Coming in, a
 * line is stripped of its comment, split into tokens, gathered in a LineFields and resolved into
 * one param and one data value before it is serialized. The header line starts with '#', so the
 * reader skips it and exported text can be read back.
 */
#include "viewer/core/recording_text.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "common/host_port.h"
#include "protocol/command_packet.h"
#include "viewer/core/recorder.h"

namespace {

// Returns false so that a caller can set the reason and leave in one statement. `why` must not be
// null.
bool fail(std::string* why, const std::string& text) {
  *why = text;
  return false;
}

// Whatever is not one of these two is handled as a pen command, so parseLine checks IsInputCommand
// before relying on the answer.
bool isKeyCommand(uint8_t code) { return code == CMD_KEY_DOWN || code == CMD_KEY_UP; }

// Keeps the low 16 bits and reads them as signed: 65531 becomes -5.
int32_t signed16(uint32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

std::string eventLine(const RecordedEvent& event) {
  // snprintf returns the length the full text needs, and that many bytes are then taken from
  // `line`, so the text must fit. Without the command name the pen form needs at most 62
  // characters; recount when adding a field.
  char line[160];
  const CommandPacket& p = event.packet;
  const char* name = CommandName(p.code);
  int used = 0;
  if (isKeyCommand(p.code)) {
    used = std::snprintf(line, sizeof line, "%u %s key=0x%02X param=0x%08X data=0x%08X",
                         event.elapsedMs, name, p.param & 0xFFu, p.param, p.data);
  } else {
    // x is the low half of data and y the high half: data 0x000AFFFB prints as x=-5 y=10.
    used = std::snprintf(line, sizeof line, "%u %s x=%d y=%d param=0x%08X data=0x%08X",
                         event.elapsedMs, name, signed16(p.data), signed16(p.data >> 16),
                         p.param, p.data);
  }
  std::string text(line, used > 0 ? static_cast<size_t>(used) : 0);
  // Printed only when some byte is nonzero, so ordinary lines stay short and unusual bytes still
  // survive the trip through text.
  if (event.reserved[0] != 0 || event.reserved[1] != 0 || event.reserved[2] != 0) {
    std::snprintf(line, sizeof line, " reserved=0x%02X%02X%02X", event.reserved[0],
                  event.reserved[1], event.reserved[2]);
    text += line;
  }
  return text;
}

}  // namespace

std::string RecordedEventLine(const uint8_t record[RECORD_SIZE]) {
  return eventLine(ParseRecordedEvent(record));
}

std::string RecordingToText(const uint8_t* bytes, uint32_t size) {
  std::string text = "# " + std::to_string(size / RECORD_SIZE) +
                     " events: time_ms command key|x y param data\n";
  // A partial record at the end is left out, and the header's count agrees: 40 bytes give 2
  // events.
  for (uint32_t offset = 0; offset + RECORD_SIZE <= size; offset += RECORD_SIZE) {
    text += RecordedEventLine(bytes + offset);
    text += '\n';
  }
  return text;
}

namespace {

// Decimal, or hex after "0x"; the whole token must be the number, with no
// sign of its own (a coordinate's '-' is taken off before).
bool parseUnsigned(const std::string& token, uint64_t max, uint64_t* out) {
  int64_t value = 0;
  if (token.empty() || token[0] == '-' ||
      !ParseWholeNumber(token, 0, static_cast<int64_t>(max), &value)) {
    return false;
  }
  *out = static_cast<uint64_t>(value);
  return true;
}

// A coordinate: -32768..65535, packed modulo 65536 like the viewer's points.
bool parseCoordinate(const std::string& token, int32_t* out) {
  const bool negative = !token.empty() && token[0] == '-';
  uint64_t magnitude = 0;
  // Once the '-' is taken off, a second one is refused by parseUnsigned, so "--5" fails. The limit
  // depends on the sign because the negative range ends at 32768.
  if (!parseUnsigned(negative ? token.substr(1) : token, negative ? 32768 : 65535, &magnitude)) {
    return false;
  }
  *out = negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
  return true;
}

uint8_t codeForName(const std::string& name) {
  // Searching through CommandName keeps reading and printing on the same names. An unknown name
  // gives 0, which parseLine puts to IsInputCommand like any other code.
  for (uint32_t code = 0; code < 256; ++code) {
    const char* known = CommandName(static_cast<uint8_t>(code));
    if (known != nullptr && name == known) return static_cast<uint8_t>(code);
  }
  return 0;
}

// The optional fields of a line, each at most once.
struct LineFields {
  // The flags tell a field that was left out from one given as zero, which resolveFields depends
  // on.
  bool hasKey = false, hasX = false, hasY = false, hasParam = false, hasData = false;
  bool hasReserved = false;
  uint64_t key = 0, param = 0, data = 0, reserved = 0;
  int32_t x = 0, y = 0;
};

bool parseField(const std::string& token, bool penCommand, LineFields* f, std::string* why) {
  // The first '=' splits the token, so "x=1=2" has the value "1=2" and fails as a number.
  const size_t eq = token.find('=');
  if (eq == std::string::npos) {
    *why = "'" + token + "' is not a field (expected name=value)";
    return false;
  }
  const std::string name = token.substr(0, eq);
  const std::string value = token.substr(eq + 1);
  bool* seen = nullptr;
  bool ok = false;
  if (name == "key" && !penCommand) {
    seen = &f->hasKey;
    ok = parseUnsigned(value, 0xFF, &f->key);
  } else if (name == "x" && penCommand) {
    seen = &f->hasX;
    ok = parseCoordinate(value, &f->x);
  } else if (name == "y" && penCommand) {
    seen = &f->hasY;
    ok = parseCoordinate(value, &f->y);
  } else if (name == "param") {
    seen = &f->hasParam;
    ok = parseUnsigned(value, 0xFFFFFFFFu, &f->param);
  } else if (name == "data") {
    seen = &f->hasData;
    ok = parseUnsigned(value, 0xFFFFFFFFu, &f->data);
  } else if (name == "reserved") {
    seen = &f->hasReserved;
    ok = parseUnsigned(value, 0xFFFFFFu, &f->reserved);
  } else {
    *why = "field '" + name + "' does not belong to a " + (penCommand ? "pen" : "key") + " command";
    return false;
  }
  // Tested before `ok`, so a repeated field is reported as such even if its second value is bad.
  // That value may already be stored, but the whole line is refused.
  if (*seen) {
    *why = "field '" + name + "' given twice";
    return false;
  }
  *seen = true;
  if (!ok) *why = "bad value '" + value + "' for " + name;
  return ok;
}

// Fills param and data from the readable fields where the raw ones are
// missing, and checks that both agree where both are given.
bool resolveFields(bool penCommand, LineFields* f, std::string* why) {
  if (!penCommand) {
    // A lone key=0x41 gives param 0x41. If both are given, only param's low byte must match, so
    // key=0x41 with param=0x10041 is accepted and the upper bits are kept.
    if (!f->hasParam && f->hasKey) f->param = f->key;
    if (!f->hasParam && !f->hasKey) return fail(why, "needs key= or param=");
    if (f->hasKey && f->key != (f->param & 0xFFu)) return fail(why, "key= and param= disagree");
    if (!f->hasData) return fail(why, "needs data= (the key message's lParam)");
    return true;
  }
  if (f->hasX != f->hasY) return fail(why, "needs both x= and y=");
  if (!f->hasData && !f->hasX) return fail(why, "needs x= and y=, or data=");
  // Computed even when x and y are absent, but then data must be present and the result goes
  // unused. The test above guarantees coordinates whenever data is filled from it.
  const uint64_t packed = PackDevicePoint(f->x, f->y);
  if (!f->hasData) f->data = packed;
  // The packed forms are compared, so either spelling of a coordinate that packs to the same bits
  // agrees with data.
  if (f->hasX && packed != f->data) return fail(why, "x= y= and data= disagree");
  if (!f->hasParam) return fail(why, "needs param= (the mouse key-state flags)");
  return true;
}

bool parseLine(const std::string& line, RecordedEvent* event, std::string* why) {
  std::istringstream tokens(line);
  std::string timeToken, name, token;
  // A missing token leaves its string empty, and the checks below refuse an empty time or name.
  tokens >> timeToken >> name;
  uint64_t time = 0;
  if (!parseUnsigned(timeToken, 0xFFFFFFFFu, &time)) {
    return fail(why, "bad time '" + timeToken + "' (milliseconds, 0 to 4294967295)");
  }
  if (name.empty()) return fail(why, "missing command name");
  const uint8_t code = codeForName(name);
  if (!IsInputCommand(code)) return fail(why, "'" + name + "' is not a pen or key command");
  const bool pen = !isKeyCommand(code);
  LineFields fields;
  while (tokens >> token) {
    if (!parseField(token, pen, &fields, why)) return false;
  }
  if (!resolveFields(pen, &fields, why)) return false;
  event->packet = CommandPacket{code, static_cast<uint32_t>(fields.param),
                                static_cast<uint32_t>(fields.data)};
  // The highest byte goes first, matching eventLine: 0x010203 is stored as 1, 2, 3.
  event->reserved[0] = static_cast<uint8_t>(fields.reserved >> 16);
  event->reserved[1] = static_cast<uint8_t>(fields.reserved >> 8);
  event->reserved[2] = static_cast<uint8_t>(fields.reserved);
  event->elapsedMs = static_cast<uint32_t>(time);
  return true;
}

std::string withoutComment(const std::string& line) {
  // Without a '#', find gives npos and substr keeps the whole line. The trimming also removes the
  // '\r' that getline leaves on CRLF text.
  std::string kept = line.substr(0, line.find('#'));
  while (!kept.empty() && (kept.back() == '\r' || kept.back() == ' ' || kept.back() == '\t')) {
    kept.pop_back();
  }
  return kept;
}

}  // namespace

bool RecordingFromText(const std::string& text, std::vector<uint8_t>* bytes,
                       std::string* message) {
  bytes->clear();
  std::vector<uint8_t> built;
  std::istringstream lines(text);
  std::string line;
  // Blank and comment lines are counted too, so the number in a message is the line's place in the
  // text.
  for (int32_t number = 1; std::getline(lines, line); ++number) {
    const std::string kept = withoutComment(line);
    if (kept.find_first_not_of(" \t") == std::string::npos) continue;
    std::string why;
    RecordedEvent event;
    // Checked only for lines that hold an event, so comments after the 10000th are still accepted.
    if (built.size() >= RECORD_BUFFER_BYTES) {
      why = "more than 10000 events";
    } else if (parseLine(kept, &event, &why)) {
      uint8_t record[RECORD_SIZE];
      SerializeRecordedEvent(event, record);
      built.insert(built.end(), record, record + RECORD_SIZE);
      continue;
    }
    if (message != nullptr) *message = "line " + std::to_string(number) + ": " + why;
    return false;
  }
  // Handed over only once every line has parsed; a failure leaves `bytes` empty. Text without
  // events succeeds with zero records.
  bytes->swap(built);
  return true;
}
