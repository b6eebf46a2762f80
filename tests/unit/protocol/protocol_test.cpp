/*
 * Fixes the byte layout of commands and frame headers, and the row arithmetic that images rely on.
 * Packets and headers are serialized, compared with literal bytes and parsed back, so a change in
 * field order or byte order shows at once. The tables for rectangles and row sizes hold the edge
 * cases that the checks must keep refusing or rounding.
 */
#include <gtest/gtest.h>

#include <vector>

#include "codec/codec_image.h"
#include "protocol/command_packet.h"
#include "protocol/frame_update.h"

namespace {

std::vector<uint8_t> serialized(const CommandPacket& packet) {
  std::vector<uint8_t> bytes(COMMAND_PACKET_SIZE);
  SerializeCommandPacket(packet, bytes.data());
  return bytes;
}

TEST(CommandPacket, PenDownAtTenTwentyIsTheDocumentedNineBytes) {
  CommandPacket packet{CMD_MOUSE_DOWN, 1, PackDevicePoint(10, 20)};
  const std::vector<uint8_t> expected = {
      0x04,                    // CMD_MOUSE_DOWN
      0x01, 0x00, 0x00, 0x00,  // param: MK_LBUTTON
      0x0A, 0x00, 0x14, 0x00,  // data: x 10, y 20
  };
  EXPECT_EQ(serialized(packet), expected);
}

TEST(CommandPacket, PointsTravelAsSixteenBitTwosComplement) {
  EXPECT_EQ(PackDevicePoint(100, 300), 0x012C0064u);
  // The sign bits of x must be masked off, or they would spill into the upper half, where y lives.
  EXPECT_EQ(PackDevicePoint(-3, 0), 0x0000FFFDu);
  EXPECT_EQ(PackDevicePoint(-1, -1), 0xFFFFFFFFu);
  // Values outside 16 bits wrap: 65541 keeps only its low half, 5.
  EXPECT_EQ(PackDevicePoint(65536 + 5, 7), 0x00070005u);
  const std::vector<uint8_t> bytes = serialized({CMD_MOUSE_UP, 0, PackDevicePoint(100, 300)});
  // Skips the code byte and the four bytes of param to reach the point, x before y.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 5, bytes.end()),
            (std::vector<uint8_t>{0x64, 0x00, 0x2C, 0x01}));
}

TEST(CommandPacket, ParseIsTheInverseOfSerialize) {
  CommandPacket packet{CMD_KEY_DOWN, 0xC1, 0xDEADBEEF};
  std::vector<uint8_t> bytes = serialized(packet);
  CommandPacket back = ParseCommandPacket(bytes.data());
  EXPECT_EQ(back.code, packet.code);
  EXPECT_EQ(back.param, packet.param);
  EXPECT_EQ(back.data, packet.data);
}

TEST(CommandPacket, OnlyPenAndKeyCommandsAreInput) {
  for (int code = 0; code < 256; ++code) {
    // The input codes are not one run: 9 and 10 lie between them and must be refused. A new input
    // command has to be added here too.
    const bool input = code == 4 || code == 5 || code == 6 || code == 7 || code == 8 || code == 11;
    EXPECT_EQ(IsInputCommand(static_cast<uint8_t>(code)), input) << code;
  }
  EXPECT_STREQ(CommandName(CMD_DOUBLE_CLICK), "CMD_DOUBLE_CLICK");
  EXPECT_EQ(CommandName(0), nullptr);
  EXPECT_EQ(CommandName(12), nullptr);
}

TEST(FrameUpdateHeader, FourSignedLittleEndianFields) {
  uint8_t bytes[FRAME_UPDATE_HEADER_SIZE];
  SerializeFrameUpdateHeader({8, 11, 4, 5}, bytes);
  const uint8_t expected[] = {8, 0, 0, 0, 11, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};
  EXPECT_EQ(0, memcmp(bytes, expected, sizeof expected));
  // A default header holds -1 in all four fields, the same rectangle that marks an unchanged
  // screen.
  SerializeFrameUpdateHeader(FrameUpdateHeader{}, bytes);
  for (uint8_t b : bytes) EXPECT_EQ(b, 0xFF);
  FrameUpdateHeader back = ParseFrameUpdateHeader(bytes);
  EXPECT_EQ(back.left, -1);
  EXPECT_EQ(back.bottom, -1);
}

TEST(FrameUpdateHeader, OnlyRectanglesACorrectAgentSendsAreValid) {
  // Edges are inclusive, so {0, 1, 0, 0} is two columns by one row. In the last two cases a plain
  // right - left or bottom - top would overflow 32 bits.
  struct Case {
    FrameUpdateHeader rect;
    bool valid;
  } cases[] = {
      {{0, 1, 0, 0}, true},
      {{0, 239, 0, 319}, true},
      {{238, 239, 318, 319}, true},
      {{-1, -1, -1, -1}, false},
      {{1, 2, 0, 0}, false},        // odd left, even right
      {{2, 1, 0, 0}, false},        // inverted columns
      {{0, 1, 5, 4}, false},        // inverted rows
      {{0, 241, 0, 0}, false},      // past the right edge
      {{0, 1, 0, 320}, false},      // past the bottom
      {{0, 0, 0, 0}, false},        // zero width
      {{-2147483647 - 1, 2147483647, 0, 0}, false},
      {{0, 1, -2147483647 - 1, 2147483647}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidChangedRect(c.rect), c.valid)
        << c.rect.left << " " << c.rect.right << " " << c.rect.top << " " << c.rect.bottom;
  }
}

TEST(RowSizes, StrideAndBytesForEveryDepth) {
  // Stride rounds up to four bytes, while bytes counts only those in use: 33 one-bit pixels need 5
  // bytes in a stride of 8. At 16 bits there is a stride but a byte count of 0; a depth of 2 gives
  // 0 for both.
  struct Case {
    int32_t width, bits, stride, bytes;
  } cases[] = {
      {1, 1, 4, 1},     {33, 1, 8, 5},    {1, 4, 4, 1},      {7, 4, 4, 4},   {9, 4, 8, 5},
      {240, 4, 120, 120}, {1, 8, 4, 1},   {5, 8, 8, 5},      {480, 8, 480, 480},
      {3, 16, 8, 0},    {3, 24, 12, 9},   {10, 2, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RowStride(c.width, c.bits), c.stride) << c.width << "x" << c.bits;
    EXPECT_EQ(RowBytes(c.width, c.bits), c.bytes) << c.width << "x" << c.bits;
  }
  // The full stride would be 65536, whose low 16 bits are 0.
  EXPECT_EQ(RowStride(0x10000, 8), 0) << "kept to 16 bits";
}

}  // namespace
