// kestrane-cli key, tap, drag and play against a real handheld host running
// the simulated shell: the host's event log shows what the agent injected,
// and the true screen shows the ink that Notes drew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/integration/cli_test_support.h"

namespace {

const char* const FIXED_TIME = "2024-05-01T09:30";

struct CliInput : CliHostTest {
  void startHost() { HostTest::startHost({"--fixed-time", FIXED_TIME}); }
  void run(const std::vector<std::string>& args) {
    const CliRun result = RunCli(args, host);
    ASSERT_EQ(result.status, 0) << result.output;
  }
};

// Pixels that differ between two screens, as (x, y) bounds; false when none.
bool changedBounds(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int* left,
                   int* top, int* right, int* bottom) {
  *left = 240, *top = 320, *right = -1, *bottom = -1;
  for (int y = 0; y < 320; ++y) {
    for (int x = 0; x < 240; ++x) {
      if (a[240 * y + x] == b[240 * y + x]) continue;
      *left = std::min(*left, x), *right = std::max(*right, x);
      *top = std::min(*top, y), *bottom = std::max(*bottom, y);
    }
  }
  return *right >= 0;
}

TEST_F(CliInput, KeyOpensNotesAndTapAndDragDrawInkWhereTheyWereSent) {
  startHost();
  run({"key", "0xC5"});  // the fifth hardware button: Notes
  const std::vector<uint16_t> page = SettledTrueScreen();
  run({"drag", "40", "150", "200", "150", "--steps", "4", "--interval", "5"});
  const std::vector<uint16_t> dragged = SettledTrueScreen();
  int left, top, right, bottom;
  ASSERT_TRUE(changedBounds(page, dragged, &left, &top, &right, &bottom)) << "no ink";
  EXPECT_GE(left, 37);
  EXPECT_LE(right, 203);
  EXPECT_GE(top, 147);
  EXPECT_LE(bottom, 153);
  EXPECT_NE(dragged[240 * 150 + 120], page[240 * 150 + 120]) << "the line's middle";

  run({"tap", "120", "250"});
  const std::vector<uint16_t> tapped = SettledTrueScreen();
  ASSERT_TRUE(changedBounds(dragged, tapped, &left, &top, &right, &bottom)) << "no dot";
  EXPECT_GE(left, 117);
  EXPECT_LE(right, 123);
  EXPECT_GE(top, 247);
  EXPECT_LE(bottom, 253);

  const std::vector<std::string> events = EventLogLines(ReadFileText(host.eventLog));
  const std::vector<std::string> expected = {
      "keybd_event vk=0x5B scan=0x01 flags=0x0",
      "keybd_event vk=0xC5 scan=0x01 flags=0x0",
      "keybd_event vk=0x5B scan=0x01 flags=0x2",
      "keybd_event vk=0xC5 scan=0x01 flags=0x2",
      "mouse_event flags=0x8003 dx=10920 dy=30600 x=40 y=150",
      "mouse_event flags=0x8003 dx=21840 dy=30600 x=80 y=150",
      "mouse_event flags=0x8003 dx=32760 dy=30600 x=120 y=150",
      "mouse_event flags=0x8003 dx=43680 dy=30600 x=160 y=150",
      "mouse_event flags=0x8003 dx=54600 dy=30600 x=200 y=150",
      "mouse_event flags=0x8005 dx=54600 dy=30600 x=200 y=150",
      "mouse_event flags=0x8003 dx=32760 dy=51000 x=120 y=250",
      "mouse_event flags=0x8005 dx=32760 dy=51000 x=120 y=250",
  };
  EXPECT_EQ(events, expected) << ReadFileText(host.eventLog);
}

TEST_F(CliInput, PlayingARecordingReproducesTheSameEventsAndInk) {
  startHost();
  run({"key", "0xC5"});
  run({"drag", "30", "100", "210", "220", "--steps", "3", "--interval", "5"});
  const std::vector<uint16_t> byHand = SettledTrueScreen();
  const std::vector<std::string> handEvents = EventLogLines(ReadFileText(host.eventLog));
  stopHost();

  // The same packets as a recording: the key pair as the CLI sends it, then the drag.
  const std::string text = scratch + "/session.txt";
  const std::string recording = scratch + "/session.rec";
  WriteText(text,
            "# Notes, then a stroke\n"
            "0 CMD_KEY_DOWN key=0x5B data=0x00000001\n"
            "0 CMD_KEY_DOWN key=0xC5 data=0x00000001\n"
            "40 CMD_KEY_UP key=0x5B data=0xC0000001\n"
            "40 CMD_KEY_UP key=0xC5 data=0xC0000001\n"
            "400 CMD_MOUSE_DOWN x=30 y=100 param=1\n"
            "420 CMD_MOUSE_MOVE x=90 y=140 param=1\n"
            "440 CMD_MOUSE_MOVE x=150 y=180 param=1\n"
            "460 CMD_MOUSE_MOVE x=210 y=220 param=1\n"
            "480 CMD_MOUSE_UP x=210 y=220 param=0\n");
  CliRun built = RunCliAt({"rec", "build", text, recording}, "127.0.0.1:1");
  ASSERT_EQ(built.status, 0) << built.output;

  startHost();
  const CliRun played = RunCli({"play", recording, "--verbose"}, host);
  ASSERT_EQ(played.status, 0) << played.output;
  EXPECT_NE(played.output.find("played 9 events in "), std::string::npos) << played.output;
  // Each record waits for its own time: the run lasts at least the last one's.
  EXPECT_GE(played.elapsedMs, 480);
  EXPECT_EQ(EventLogLines(ReadFileText(host.eventLog)), handEvents);
  EXPECT_EQ(SettledTrueScreen(), byHand);
}

}  // namespace
