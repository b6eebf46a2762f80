/*
 * Checks the conversion between binary event recordings and their text form in both directions.
 * The tests make events with event, pack them with recordBytes, and compare those bytes with what
 * RecordingFromText builds, or the expected text with what RecordingToText writes. A failed build
 * must leave an empty vector and a message that starts with the line number. The tests share no
 * state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/core/recorder.h"
#include "viewer/core/recording_text.h"

namespace {

// Packs the records back to back with no header or padding, so n events give exactly n *
// RECORD_SIZE bytes.
std::vector<uint8_t> recordBytes(const std::vector<RecordedEvent>& events) {
  std::vector<uint8_t> bytes;
  for (const RecordedEvent& event : events) {
    uint8_t record[RECORD_SIZE];
    SerializeRecordedEvent(event, record);
    bytes.insert(bytes.end(), record, record + RECORD_SIZE);
  }
  return bytes;
}

// The reserved bytes keep RecordedEvent's default; a test that needs others sets them afterwards.
RecordedEvent event(uint32_t time, uint8_t code, uint32_t param, uint32_t data) {
  RecordedEvent e;
  e.packet = CommandPacket{code, param, data};
  e.elapsedMs = time;
  return e;
}

TEST(RecordingText, DumpsOneReadableLinePerEvent) {
  // For a mouse event, data holds two signed 16-bit halves with x in the low one: 0x0000FFFD gives
  // x = 0xFFFD = -3 and y = 0.
  const std::vector<uint8_t> bytes = recordBytes({
      event(1500, CMD_KEY_DOWN, 0x41, 1),
      event(1555, CMD_MOUSE_DOWN, 1, 0x0000FFFD),
  });
  EXPECT_EQ(RecordingToText(bytes.data(), static_cast<uint32_t>(bytes.size())),
            "# 2 events: time_ms command key|x y param data\n"
            "1500 CMD_KEY_DOWN key=0x41 param=0x00000041 data=0x00000001\n"
            "1555 CMD_MOUSE_DOWN x=-3 y=0 param=0x00000001 data=0x0000FFFD\n");
}

TEST(RecordingText, ADumpBuildsBackByteForByte) {
  // Joins the extremes: the largest 32-bit time, a param of all ones, and data whose halves are x
  // = 32767 and y = -32768. The nonzero reserved bytes would be lost if the dump left them out.
  RecordedEvent odd = event(4294967295u, CMD_DOUBLE_CLICK, 0xFFFFFFFF, 0x80007FFF);
  odd.reserved[0] = 0xAB;
  odd.reserved[2] = 0x01;
  const std::vector<uint8_t> bytes = recordBytes({
      event(0, CMD_KEY_DOWN, 0x5B, 0xC0150001),
      event(0, CMD_KEY_DOWN, 0xC1, 0xC0150001),
      event(55, CMD_KEY_UP, 0x1234, 0),  // a param above one byte stays exact
      event(60, CMD_MOUSE_MOVE, 9, 0x01C3011E),
      event(70, CMD_MOUSE_UP, 0, 0x0014000A),
      odd,
  });
  const std::string text = RecordingToText(bytes.data(), static_cast<uint32_t>(bytes.size()));
  std::vector<uint8_t> built;
  std::string message;
  ASSERT_TRUE(RecordingFromText(text, &built, &message)) << message << "\n" << text;
  EXPECT_EQ(built, bytes);
}

TEST(RecordingText, BuildsFromHandWrittenTextWithCommentsAndShortForms) {
  // Mixes CRLF and LF ends, blank lines and comments. The time 0x96 is 150, data may precede
  // param, and x=10 y=20 must pack to 20 << 16 | 10 = 0x0014000A.
  const std::string text =
      "# a tap and a key\r\n"
      "\n"
      "   \t\n"
      "100 CMD_MOUSE_DOWN x=10 y=20 param=1   # pen down\r\n"
      "0x96 CMD_MOUSE_UP data=0x0014000A param=0\n"
      "200 CMD_KEY_DOWN key=0xC1 data=1\n";
  std::vector<uint8_t> built;
  std::string message;
  ASSERT_TRUE(RecordingFromText(text, &built, &message)) << message;
  EXPECT_EQ(built, recordBytes({
                       event(100, CMD_MOUSE_DOWN, 1, 0x0014000A),
                       event(150, CMD_MOUSE_UP, 0, 0x0014000A),
                       event(200, CMD_KEY_DOWN, 0xC1, 1),
                   }));
}

TEST(RecordingText, ABadLineIsReportedWithItsNumberAndNothingIsBuilt) {
  struct Case {
    const char* line;
    const char* why;
  } cases[] = {
      {"soon CMD_KEY_DOWN key=1 data=1", "bad time 'soon'"},
      {"-5 CMD_KEY_DOWN key=1 data=1", "bad time '-5'"},
      {"4294967296 CMD_KEY_DOWN key=1 data=1", "bad time '4294967296'"},
      {"10", "missing command name"},
      {"10 CMD_QUIT", "'CMD_QUIT' is not a pen or key command"},
      {"10 KEY_DOWN key=1 data=1", "'KEY_DOWN' is not a pen or key command"},
      {"10 CMD_KEY_DOWN data=1", "needs key= or param="},
      {"10 CMD_KEY_DOWN key=0x41", "needs data="},
      {"10 CMD_KEY_DOWN key=0x41 param=0x42 data=1", "key= and param= disagree"},
      {"10 CMD_KEY_DOWN key=0x100 data=1", "bad value '0x100' for key"},
      {"10 CMD_KEY_DOWN key=1 key=1 data=1", "field 'key' given twice"},
      {"10 CMD_KEY_DOWN x=1 y=1 data=1", "field 'x' does not belong to a key command"},
      {"10 CMD_MOUSE_DOWN x=1 param=1", "needs both x= and y="},
      {"10 CMD_MOUSE_DOWN x=1 y=70000 param=1", "bad value '70000' for y"},
      {"10 CMD_MOUSE_DOWN x=1 y=2 data=0x00020002 param=1", "x= y= and data= disagree"},
      {"10 CMD_MOUSE_DOWN x=1 y=2", "needs param="},
      {"10 CMD_MOUSE_DOWN x=1 y=2 param=0x", "bad value '0x' for param"},
      {"10 CMD_MOUSE_DOWN x=1 y=2 param=1 data", "'data' is not a field"},
      {"10 CMD_MOUSE_DOWN x=1 y=2 param=1 reserved=0x1000000", "bad value '0x1000000' for reserved"},
  };
  for (const Case& c : cases) {
    const std::string text = "# header\n100 CMD_KEY_UP key=0x41 data=1\n" + std::string(c.line);
    // Filled beforehand, so an empty result proves that a failure clears the vector.
    std::vector<uint8_t> built = {1, 2, 3};
    std::string message;
    EXPECT_FALSE(RecordingFromText(text, &built, &message)) << c.line;
    EXPECT_TRUE(built.empty());
    // rfind from position 0 can match only at the start, so any text after the expected reason is
    // accepted.
    EXPECT_EQ(message.rfind(std::string("line 3: ") + c.why, 0), 0u) << message;
  }
}

TEST(RecordingText, MoreThanTenThousandEventsAreRefused) {
  std::string text;
  for (int32_t i = 0; i < RECORD_CAPACITY; ++i) text += "1 CMD_KEY_DOWN key=1 data=1\n";
  std::vector<uint8_t> built;
  std::string message;
  // The limit is inclusive: exactly RECORD_CAPACITY events still build.
  ASSERT_TRUE(RecordingFromText(text, &built, &message));
  EXPECT_EQ(built.size(), RECORD_BUFFER_BYTES);
  text += "# fine\n1 CMD_KEY_DOWN key=1 data=1\n";
  EXPECT_FALSE(RecordingFromText(text, &built, &message));
  EXPECT_EQ(message, "line 10002: more than 10000 events");
}

}  // namespace
