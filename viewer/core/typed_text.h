#pragma once
// Text typed on the handheld key by key, as a person would type it on the
// handheld's US layout: printable ASCII with shift for capitals and symbols,
// and each line end (LF, CR LF or CR) as Return. One rule for kestrane-cli's
// `type`, the viewer's paste command and the page's paste button (which gets
// the table through the gateway's /api/layout).
//
// Plain functions over tables; any thread. The caller owns what it passes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/command_packet.h"

constexpr uint8_t RETURN_KEY = 0x0D;
// More characters than anyone types into a handheld at once (over an hour of
// typing); longer text is refused whole.
constexpr size_t TYPED_TEXT_LIMIT = 100000;
constexpr uint8_t SHIFT_KEY = 0x10;

struct TypedKey {
  uint8_t key = 0;
  bool shifted = false;
};

// The key and whether shift goes with it for ' ' to '~'; false for any other
// character.
bool KeyForCharacter(char character, uint8_t* key, bool* shifted);

// The keys that type `text` (UTF-8). False, with `keys` left empty, when a
// character cannot be typed: *error names the first one and its position,
// e.g. "cannot type 'é' (U+00E9), character 7: only printable ASCII and line
// ends can be typed". Text of more than TYPED_TEXT_LIMIT bytes is refused too.
bool KeysForText(const std::string& text, std::vector<TypedKey>* keys, std::string* error);

// The packets that type one key, sent plain (no Windows key in front, so
// that '`' is not taken for a hardware button): shift down, the key down and
// up, shift up. Their count, 2 or 4.
int32_t TypedKeyPackets(const TypedKey& typed, CommandPacket out[4]);
