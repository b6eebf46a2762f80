#pragma once
// The editable text form of a recording (kestrane-cli rec dump / rec build):
// one event a line, the time in ms, the command name, a readable key or point,
// and the raw fields that make a round trip byte-exact:
//   1500 CMD_KEY_DOWN key=0x41 param=0x00000041 data=0x00000001
//   1555 CMD_MOUSE_DOWN x=10 y=20 param=0x00000001 data=0x0014000A
// `reserved=0xRRGGBB` follows when a record's reserved bytes are not zero.
// When building, '#' starts a comment and blank lines are skipped; param may
// be given as key= alone, data as x= and y= alone; where both are given they
// must agree. Numbers are decimal or 0x hex.
#include <cstdint>
#include <string>
#include <vector>

// The line of one record, without the line end.
std::string RecordedEventLine(const uint8_t record[16]);

// The text of `size` bytes of records (a validated recording).
std::string RecordingToText(const uint8_t* bytes, uint32_t size);

// Parses the text into records. On a bad line returns false, leaves `bytes`
// empty and says which line and why in `message` ("line 3: ...").
bool RecordingFromText(const std::string& text, std::vector<uint8_t>* bytes,
                       std::string* message);
