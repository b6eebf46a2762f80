// The typing rule shared by kestrane-cli's type, the viewer's paste and the
// page's: what text becomes which keys, and how refused text is named.
#include <gtest/gtest.h>

#include "viewer/core/typed_text.h"

namespace {

TEST(TypedText, LineEndsOfEveryKindAreOneReturnAndShiftGoesWithCapitalsAndSymbols) {
  std::vector<TypedKey> keys;
  std::string error;
  // The text splits into a, B, CRLF, ~, CRLF, LF, CR, 1, which makes eight keys: a CR directly
  // followed by LF is one return, while a lone LF or CR is a return of its own.
  ASSERT_TRUE(KeysForText("aB\r\n~\r\n\n\r1", &keys, &error)) << error;
  // A letter uses the code of its capital in either case, so only the shift flag tells a from A; ~
  // is key 0xC0 with shift.
  const std::vector<std::pair<uint8_t, bool>> expected = {
      {0x41, false}, {0x42, true}, {0x0D, false}, {0xC0, true},
      {0x0D, false}, {0x0D, false}, {0x0D, false}, {0x31, false}};
  ASSERT_EQ(keys.size(), expected.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].key, expected[i].first) << i;
    EXPECT_EQ(keys[i].shifted, expected[i].second) << i;
  }
  EXPECT_TRUE(KeysForText("", &keys, &error));
  EXPECT_TRUE(keys.empty());
  // The limit counts bytes and is inclusive: TYPED_TEXT_LIMIT passes and one more is refused.
  EXPECT_TRUE(KeysForText(std::string(TYPED_TEXT_LIMIT, 'a'), &keys, &error));
  EXPECT_FALSE(KeysForText(std::string(TYPED_TEXT_LIMIT + 1, 'a'), &keys, &error));
  EXPECT_EQ(error, "cannot type 100001 bytes of text: at most 100000 at once");
  // The call before the refused one filled keys, so this shows that a refusal empties them.
  EXPECT_TRUE(keys.empty());
}

TEST(TypedText, TheFirstCharacterThatCannotBeTypedIsNamedWithItsPosition) {
  // Positions start at 1 and count characters, not bytes: the two-byte character after "caf" is
  // number 4. Control characters are named by code point alone, and a broken UTF-8 sequence by its
  // first byte.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"caf\xC3\xA9 ok", "cannot type '\xC3\xA9' (U+00E9), character 4: "},
      {"ab\tc", "cannot type U+0009, character 3: "},
      {"\xE2\x82\xAC and \xC3\xA9", "cannot type '\xE2\x82\xAC' (U+20AC), character 1: "},
      {"x\xF0\x9F\x98\x80", "cannot type '\xF0\x9F\x98\x80' (U+1F600), character 2: "},
      {"\xC3\xA9\xC3\xA9z\x7F", "cannot type '\xC3\xA9' (U+00E9), character 1: "},
      {"ok\x7F", "cannot type U+007F, character 3: "},
      {"a\xFF", "cannot type the byte 0xFF (not UTF-8), character 2: "},
      {"a\xC3", "cannot type the byte 0xC3 (not UTF-8), character 2: "},  // cut short
      {"a\xE2\x82z", "cannot type the byte 0xE2 (not UTF-8), character 2: "},
  };
  for (const auto& c : cases) {
    std::vector<TypedKey> keys;
    std::string error;
    EXPECT_FALSE(KeysForText(c.text, &keys, &error)) << c.text;
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(error, std::string(c.error) + "only printable ASCII and line ends can be typed");
  }
}

TEST(TypedText, AKeyIsTypedPlainWithShiftAroundIt) {
  // Four is the count for a shifted key. Shift (0x10) goes down first and comes up last, so it is
  // held for the whole press of the key.
  CommandPacket packets[4];
  ASSERT_EQ(TypedKeyPackets(TypedKey{0xC0, true}, packets), 4);
  const CommandPacket expected[4] = {{CMD_KEY_DOWN, 0x10, 1}, {CMD_KEY_DOWN, 0xC0, 1},
                                     {CMD_KEY_UP, 0xC0, 1}, {CMD_KEY_UP, 0x10, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(packets[i].code, expected[i].code) << i;
    EXPECT_EQ(packets[i].param, expected[i].param) << i;
    EXPECT_EQ(packets[i].data, expected[i].data) << i;
  }
  // Without shift only the key's own down and up remain.
  EXPECT_EQ(TypedKeyPackets(TypedKey{0x41, false}, packets), 2);
}

}  // namespace
