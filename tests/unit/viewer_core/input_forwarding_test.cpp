/*
 * Checks how window input becomes packets for the handheld. Events go through the input handlers
 * of a FakeViewer; the tests then compare the packets written to its in-memory link, the effects
 * it logged and, while recording, the stored records. A press on a drawn button sends nothing by
 * itself: it posts keys, which reach the link only when they come back as key events. The handlers
 * share tracking state that remembers which presses were sent, so releases go out just for those.
 * That makes the order of events within a test matter, and each table case starts with a new
 * viewer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/stream_object.h"
#include "tests/unit/viewer_core/fake_viewer.h"
#include "viewer/core/hot_spots.h"
#include "viewer/core/input_forwarding.h"

namespace {

using Log = std::vector<std::string>;
using Packets = std::vector<CommandPacket>;

// The toolbar's 28 pixels come off y, the rest is divided by the scale, and the skin's margin of
// (53, 70) comes off last. At scale 2 with the skin, (126, 208) gives x 126 / 2 - 53 = 10 and y
// (208 - 28) / 2 - 70 = 20, packed with y in the high half as 0x0014000A. Points off the screen
// are not clamped here; the stroke handling does that.
TEST(MapClientToDevice, WorkedExamplesAndTruncationTowardZero) {
  struct Case {
    int32_t scale;
    bool skin;
    uint32_t x, y;
    uint32_t expected;
  } cases[] = {
      {1, true, 63, 108, 0x000A000A},
      {2, true, 126, 208, 0x0014000A},
      {2, false, 21, 69, 0x0014000A},
      {1, true, 50, 98, 0x0000FFFD},   // on the case: x -3 as 16-bit two's complement
      {2, false, 9, 9, 0xFFF70004},    // (9 - 28) / 2 is -9, not -10
      {2, true, 679, 1071, 0x01C3011E},  // far on the case: (286, 451)
  };
  for (const Case& c : cases) {
    ViewState view;
    view.scale = c.scale;
    view.skin = c.skin;
    view.toolbarHeight = 28;
    EXPECT_EQ(mapClientToDevice(FakeViewer::at(c.x, c.y), view), c.expected)
        << c.scale << " " << c.skin << " (" << c.x << ", " << c.y << ")";
  }
}

// An entry with key 0 closes the viewer; the others post a key down and a key up.
Log pressLog(const HotSpot& spot) {
  if (spot.key == 0) return {"beep", "close"};
  return {"beep", "keydown " + std::to_string(spot.key), "keyup " + std::to_string(spot.key)};
}

// Tries the four corner pixels of each button and a pixel just beyond each side, at both scales.
// The outside points have to miss the whole table, not only the entry at hand, so a neighbouring
// button that reached one of them would fail the test too.
TEST(HotSpots, EveryButtonAnswersOverItsScaledRectangleAndNowhereElse) {
  for (int32_t scale = 1; scale <= 2; ++scale) {
    for (int32_t i = 0; i < HOT_SPOT_COUNT; ++i) {
      const HotSpot& s = HOT_SPOTS[i];
      FakeViewer v;
      v.view.scale = scale;
      const uint32_t left = static_cast<uint32_t>(s.x * scale);
      // Only the button's own coordinates are scaled; the toolbar keeps its 28 pixels at either
      // scale.
      const uint32_t top = static_cast<uint32_t>(28 + s.y * scale);
      // The last pixel inside, hence the - 1 after scaling: a width of 23 at scale 2 covers 46
      // pixels.
      const uint32_t right = static_cast<uint32_t>((s.x + s.width) * scale - 1);
      const uint32_t bottom = static_cast<uint32_t>(28 + (s.y + s.height) * scale - 1);
      const uint32_t inside[][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
      for (const auto& p : inside) {
        v.log.clear();
        EXPECT_TRUE(hitTestHotSpots(v.view, v.effects, p[0], p[1]));
        EXPECT_EQ(v.log, pressLog(s)) << "entry " << i << " scale " << scale;
      }
      const uint32_t outside[][2] = {
          {right + 1, top}, {left, bottom + 1}, {left - 1, top}, {left, top - 1}};
      for (const auto& p : outside) {
        // With left at 0, left - 1 wraps to the largest unsigned value, which is not a
        // neighbouring pixel.
        if (s.x == 0 && p[0] == left - 1) continue;  // entry 10 touches the left edge
        v.log.clear();
        EXPECT_FALSE(hitTestHotSpots(v.view, v.effects, p[0], p[1]))
            << "entry " << i << " scale " << scale << " at " << p[0] << "," << p[1];
        EXPECT_TRUE(v.log.empty());
      }
    }
  }
}

TEST(HotSpots, FirstApplicationButtonAtScaleTwoSpansTheDocumentedClientRange) {
  FakeViewer v;
  v.view.scale = 2;
  EXPECT_TRUE(hitTestHotSpots(v.view, v.effects, 128, 28 + 846));
  // 128 to 173 and 846 to 891 are 46 pixels each way, so 174 and 892 are the first ones outside.
  EXPECT_TRUE(hitTestHotSpots(v.view, v.effects, 173, 28 + 891));
  EXPECT_FALSE(hitTestHotSpots(v.view, v.effects, 174, 28 + 891));
  EXPECT_FALSE(hitTestHotSpots(v.view, v.effects, 128, 28 + 892));
}

// What the shell does with the posted keys: they come back as key events.
void replayPostedKeys(FakeViewer& v) {
  // Entries are matched by prefix, and substr skips the 8 letters of "keydown " or the 6 of "keyup
  // "; beeps and closes are passed over. The loop needs onKey to leave the log alone, since a
  // growing vector would invalidate its iterator.
  for (const std::string& entry : v.log) {
    if (entry.rfind("keydown ", 0) == 0) {
      onKey(v.input, FakeViewer::key(true, std::stoul(entry.substr(8)), 0));
    }
    if (entry.rfind("keyup ", 0) == 0) {
      onKey(v.input, FakeViewer::key(false, std::stoul(entry.substr(6)), 0));
    }
  }
}

TEST(InputForwarding, ClickOnAnApplicationButtonWhileRecordingSendsAndRecordsOnlyItsKeys) {
  FakeViewer v;
  startRecording(v.recorder, v.now);
  const PointerEvent point = FakeViewer::at(70, 28 + 430);  // application button 1 at scale 1
  onLeftButtonDown(v.input, FakeViewer::held(point, LEFT_BUTTON_HELD));
  // The click has only posted keys so far; the packets come with the replay below.
  EXPECT_TRUE(v.sent().empty());
  EXPECT_EQ(v.log, (Log{"beep", "keydown 193", "keyup 193"}));
  replayPostedKeys(v);
  // No pen-up on the case: it would tap the bottom row.
  onLeftButtonUp(v.input, FakeViewer::held(point, NOTHING_HELD));
  // 193 is 0xC1, a special key, so each half goes out as two packets with 0x5B first.
  const Packets expected = {
      {CMD_KEY_DOWN, 0x5B, 0}, {CMD_KEY_DOWN, 0xC1, 0}, {CMD_KEY_UP, 0x5B, 0},
      {CMD_KEY_UP, 0xC1, 0},
  };
  EXPECT_EQ(v.sent(), expected);
  // Stops the test on a wrong count, because the loop reads four records. They lie RECORD_SIZE
  // bytes apart in the order they were sent.
  ASSERT_EQ(v.recorder.count, 4);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ParseRecordedEvent(v.recorder.records + i * RECORD_SIZE).packet, expected[i]);
  }
}

// Key 38 is an ordinary key and gives one packet for each half, unlike the pair an application
// button sends.
TEST(InputForwarding, ThePowerButtonPostsCloseAndArrowsAreOrdinaryKeys) {
  FakeViewer v;
  onLeftButtonDown(v.input, FakeViewer::at(265, 28 + 20, LEFT_BUTTON_HELD));
  EXPECT_EQ(v.log, (Log{"beep", "close"}));
  v.log.clear();
  onLeftButtonDown(v.input, FakeViewer::at(160, 28 + 425, LEFT_BUTTON_HELD));  // pad, up
  EXPECT_EQ(v.log, (Log{"beep", "keydown 38", "keyup 38"}));
  replayPostedKeys(v);
  EXPECT_EQ(v.sent(), (Packets{{CMD_KEY_DOWN, 38, 0}, {CMD_KEY_UP, 38, 0}}));
}

TEST(InputForwarding, WithoutTheSkinThereAreNoHotSpots) {
  FakeViewer v;
  v.view.skin = false;
  onLeftButtonDown(v.input, FakeViewer::at(5, 28 + 60, LEFT_BUTTON_HELD));  // side button, if drawn
  EXPECT_TRUE(v.log.empty());
  // The same spot now counts as screen: y is 88 - 28 = 60, and the pen goes down there.
  EXPECT_EQ(v.sent(), (Packets{{CMD_MOUSE_DOWN, 1, PackDevicePoint(5, 60)}}));
}

// Special keys go out as a pair with 0x5B and carry the whole key data; ordinary ones go alone
// with just the low byte, so 0x001E0105 becomes 0x05. 0xBF and 0xC7 stand just outside the special
// keys 0xC0 to 0xC6 tested here and go alone.
TEST(InputForwarding, KeysFollowTheSpecialAndOrdinaryRules) {
  struct Case {
    bool down;
    uint32_t key, data;
    Packets expected;
  } cases[] = {
      {true, 0xC1, 0x00150001, {{6, 0x5B, 0x00150001}, {6, 0xC1, 0x00150001}}},
      {false, 0xC1, 0xC0150001, {{7, 0x5B, 0xC0150001}, {7, 0xC1, 0xC0150001}}},
      {true, 0xC0, 0x00290001, {{6, 0x5B, 0x00290001}, {6, 0xC0, 0x00290001}}},  // grave accent
      {true, 0x86, 0x00000001, {{6, 0x5B, 1}, {6, 0x86, 1}}},
      {true, 0xC6, 0x00000001, {{6, 0x5B, 1}, {6, 0xC6, 1}}},
      {true, 0xC7, 0x00000001, {{6, 0xC7, 1}}},
      {true, 0xBF, 0x00000001, {{6, 0xBF, 1}}},
      {true, 0x26, 0x01480001, {{6, 0x26, 0x01}}},    // up arrow: ordinary
      {true, 0x41, 0x001E0105, {{6, 0x41, 0x05}}},    // only the repeat count's low byte
      {false, 0x41, 0xC01E0001, {{7, 0x41, 0x01}}},
  };
  for (const Case& c : cases) {
    FakeViewer v;
    // Without tracking there is no record of sent downs to check against, so a lone up still goes
    // out.
    v.input.tracking = nullptr;  // the packets' shape alone, ups without their downs
    onKey(v.input, FakeViewer::key(c.down, c.key, c.data));
    EXPECT_EQ(v.sent(), c.expected) << std::hex << c.key << " " << c.data;
  }
}

TEST(InputForwarding, MovesGoOnlyWithTheLeftButton) {
  FakeViewer v;
  const PointerEvent point = FakeViewer::at(63, 108);  // device (10, 10)
  // Set by hand because no pen-down is sent here; moves are forwarded only within a stroke that
  // began on the screen.
  v.tracking.strokeOnScreen = true;
  onMouseMove(v.input, FakeViewer::held(point, NOTHING_HELD));
  onMouseMove(v.input, FakeViewer::held(point, PointerState{0, MODIFIER_CONTROL}));  // Ctrl alone
  EXPECT_EQ(v.sentBytes(), 0u);
  // The param carries the held flags: 1 for the left button plus 8 for Ctrl makes 9.
  onMouseMove(v.input, FakeViewer::held(point, PointerState{BUTTON_LEFT, MODIFIER_CONTROL}));
  onMouseMove(v.input, FakeViewer::held(point, LEFT_BUTTON_HELD));
  onLeftButtonUp(v.input, FakeViewer::held(point, NOTHING_HELD));
  EXPECT_EQ(v.sent(), (Packets{{CMD_MOUSE_MOVE, 9, 0x000A000A},
                               {CMD_MOUSE_MOVE, 1, 0x000A000A},
                               {CMD_MOUSE_UP, 0, 0x000A000A}}));
}

// Windows reports the second press of a double click as a double-click message in place of another
// button down, so the handheld has to get down, up, double click, up.
TEST(InputForwarding, DoubleClickGoesOutAsDownUpDoubleUpAtOnePoint) {
  for (int32_t scale = 1; scale <= 2; ++scale) {
    for (bool skin : {true, false}) {
      FakeViewer v;
      v.view.scale = scale;
      v.view.skin = skin;
      // Chosen to land on device (10, 10) in all four combinations. With the skin at scale 2 the
      // client point is (126, 188), giving 126 / 2 - 53 and 160 / 2 - 70.
      const PointerEvent point = FakeViewer::at(static_cast<uint32_t>((skin ? 63 : 10) * scale),
                                            static_cast<uint32_t>(28 + (skin ? 80 : 10) * scale));
      onLeftButtonDown(v.input, FakeViewer::held(point, LEFT_BUTTON_HELD));
      onLeftButtonUp(v.input, FakeViewer::held(point, NOTHING_HELD));
      onLeftButtonDoubleClick(v.input, FakeViewer::held(point, LEFT_BUTTON_HELD));
      onLeftButtonUp(v.input, FakeViewer::held(point, NOTHING_HELD));
      EXPECT_EQ(v.sent(), (Packets{{CMD_MOUSE_DOWN, 1, 0x000A000A},
                                   {CMD_MOUSE_UP, 0, 0x000A000A},
                                   {CMD_DOUBLE_CLICK, 1, 0x000A000A},
                                   {CMD_MOUSE_UP, 0, 0x000A000A}}))
          << scale << " " << skin;
    }
  }
}

TEST(InputForwarding, DoubleClickOnADrawnButtonPressesItOnceAndSendsNoPenPackets) {
  FakeViewer v;
  const PointerEvent point = FakeViewer::at(70, 28 + 430);
  onLeftButtonDown(v.input, FakeViewer::held(point, LEFT_BUTTON_HELD));
  onLeftButtonUp(v.input, FakeViewer::held(point, NOTHING_HELD));
  onLeftButtonDoubleClick(v.input, FakeViewer::held(point, LEFT_BUTTON_HELD));
  onLeftButtonUp(v.input, FakeViewer::held(point, NOTHING_HELD));
  // The log is not cleared between the clicks, so a second press from the double click would show
  // up here.
  EXPECT_EQ(v.log, (Log{"beep", "keydown 193", "keyup 193"}));
  EXPECT_TRUE(v.sent().empty());
}

// One pointer event of a stroke test: what the window received.
struct MouseStep {
  // Any letter other than d, m, u or c is played as a lost capture.
  char kind;  // 'd' down, 'm' move with the left button, 'u' up, 'c' double click, 'l' capture lost
  int32_t x, y;  // client point, may be outside the client under capture
};

// Sets the held state that fits each kind of event: the left button for a down, a move or a double
// click, and nothing for a release.
void play(FakeViewer& v, const std::vector<MouseStep>& steps) {
  for (const MouseStep& s : steps) {
    const PointerEvent point = FakeViewer::at(s.x, s.y);
    switch (s.kind) {
      case 'd': onLeftButtonDown(v.input, FakeViewer::held(point, LEFT_BUTTON_HELD)); break;
      case 'm': onMouseMove(v.input, FakeViewer::held(point, LEFT_BUTTON_HELD)); break;
      case 'u': onLeftButtonUp(v.input, FakeViewer::held(point, NOTHING_HELD)); break;
      case 'c': onLeftButtonDoubleClick(v.input, FakeViewer::held(point, LEFT_BUTTON_HELD)); break;
      default: onCaptureLost(v.input); break;
    }
  }
}

// Where the pen goes down decides the whole stroke: one begun on the case sends nothing even if it
// later reaches the screen, while one begun on the screen goes on and has its points clamped to
// 0..239 and 0..319. A move to client (300, 450) would be device (247, 352) and goes out as (239,
// 319). Losing the capture sends the pen-up at the last point sent, and the release and move after
// it are dropped.
TEST(InputForwarding, StrokesBeginOnlyOnTheScreenAndAreHeldToItsEdge) {
  // Scale 1 with the skin: the screen is client x 53..292, y 98..417.
  struct Case {
    const char* what;
    std::vector<MouseStep> steps;
    Packets expected;
  } cases[] = {
      {"click on the case below the screen", {{'d', 150, 430}, {'u', 150, 430}}, {}},
      {"click on the case above-left of the screen", {{'d', 40, 90}, {'u', 40, 90}}, {}},
      {"double click on the case", {{'d', 30, 300}, {'u', 30, 300}, {'c', 30, 300}, {'u', 30, 300}},
       {}},
      {"drag from the case onto the screen", {{'d', 40, 200}, {'m', 100, 200}, {'u', 100, 200}},
       {}},
      {"last pixel of the screen", {{'d', 292, 417}, {'u', 292, 417}},
       {{CMD_MOUSE_DOWN, 1, PackDevicePoint(239, 319)}, {CMD_MOUSE_UP, 0, PackDevicePoint(239, 319)}}},
      {"drag off the screen onto the case",
       {{'d', 100, 200}, {'m', 300, 450}, {'u', 310, 460}},
       {{CMD_MOUSE_DOWN, 1, PackDevicePoint(47, 102)},
        {CMD_MOUSE_MOVE, 1, PackDevicePoint(239, 319)},
        {CMD_MOUSE_UP, 0, PackDevicePoint(239, 319)}}},
      {"released outside the window, above and left (negative client points)",
       {{'d', 100, 200}, {'m', -40, -5}, {'u', -50, -60}},
       {{CMD_MOUSE_DOWN, 1, PackDevicePoint(47, 102)},
        {CMD_MOUSE_MOVE, 1, PackDevicePoint(0, 0)},
        {CMD_MOUSE_UP, 0, PackDevicePoint(0, 0)}}},
      {"capture lost mid-stroke, then a stray release",
       {{'d', 100, 200}, {'m', 110, 210}, {'l', 0, 0}, {'u', 120, 220}, {'m', 130, 230}},
       {{CMD_MOUSE_DOWN, 1, PackDevicePoint(47, 102)},
        {CMD_MOUSE_MOVE, 1, PackDevicePoint(57, 112)},
        {CMD_MOUSE_UP, 0, PackDevicePoint(57, 112)}}},
      {"double click on the screen", {{'d', 63, 108}, {'u', 63, 108}, {'c', 63, 108}, {'u', 63, 108}},
       {{CMD_MOUSE_DOWN, 1, 0x000A000A}, {CMD_MOUSE_UP, 0, 0x000A000A},
        {CMD_DOUBLE_CLICK, 1, 0x000A000A}, {CMD_MOUSE_UP, 0, 0x000A000A}}},
  };
  for (const Case& c : cases) {
    FakeViewer v;
    play(v, c.steps);
    EXPECT_EQ(v.sent(), c.expected) << c.what;
  }
}

// The window can receive a key's release without its press, for example when a dialog took the
// press. Such a release is neither sent nor recorded.
TEST(InputForwarding, AKeyUpGoesOutOnlyAfterItsKeyDown) {
  FakeViewer v;
  startRecording(v.recorder, v.now);
  onKey(v.input, FakeViewer::key(false, 0x0D, 1));  // Enter released after it closed a dialog
  onKey(v.input, FakeViewer::key(false, 0x12, 1));  // Alt released after Alt+F4
  onKey(v.input, FakeViewer::key(false, 0xC1, 1));  // a special key: neither half of its pair
  EXPECT_TRUE(v.sent().empty());
  EXPECT_EQ(v.recorder.count, 0);
  onKey(v.input, FakeViewer::key(true, 0x41, 1));
  // A repeated down goes out again but counts as the same held key, so one up ends it and the
  // second up is dropped.
  onKey(v.input, FakeViewer::key(true, 0x41, 1));  // auto-repeat
  onKey(v.input, FakeViewer::key(false, 0x41, 1));
  onKey(v.input, FakeViewer::key(false, 0x41, 1));  // a second up has no down left
  EXPECT_EQ(v.sent(), (Packets{{CMD_KEY_DOWN, 0x41, 1}, {CMD_KEY_DOWN, 0x41, 1},
                               {CMD_KEY_UP, 0x41, 1}}));
  EXPECT_EQ(v.recorder.count, 3);
}

// A key still down when the window loses the focus would stay pressed on the handheld, since its
// release may go to another window. The releases made up here carry 0 as their data, which tells
// them apart from the real ones.
TEST(InputForwarding, LosingTheFocusReleasesTheKeysStillHeld) {
  FakeViewer v;
  onKey(v.input, FakeViewer::key(true, 0x10, 0x002A0001));  // Shift held
  onKey(v.input, FakeViewer::key(true, 0xC1, 1));           // and a special key
  onKey(v.input, FakeViewer::key(true, 0x41, 1));
  // Released before the focus goes, so it must not be released again below.
  onKey(v.input, FakeViewer::key(false, 0x41, 1));
  onFocusLost(v.input);
  // Its real release, in another window or later here.
  onKey(v.input, FakeViewer::key(false, 0x10, 1));
  onFocusLost(v.input);
  EXPECT_EQ(v.sent(), (Packets{{CMD_KEY_DOWN, 0x10, 1}, {CMD_KEY_DOWN, 0x5B, 1},
                               {CMD_KEY_DOWN, 0xC1, 1}, {CMD_KEY_DOWN, 0x41, 1},
                               {CMD_KEY_UP, 0x41, 1}, {CMD_KEY_UP, 0x10, 0},
                               {CMD_KEY_UP, 0x5B, 0}, {CMD_KEY_UP, 0xC1, 0}}));
}

TEST(InputForwarding, PenDownBytesOnTheWire) {
  FakeViewer v;
  v.view.skin = false;
  onLeftButtonDown(v.input, FakeViewer::at(10, 28 + 20, LEFT_BUTTON_HELD));
  EXPECT_EQ(MemoryStreamWritten(v.pair.first),
            (std::vector<uint8_t>{0x09, 0x00, 0x00, 0x00,                        // length 9
                                  0x04, 0x01, 0x00, 0x00, 0x00,                  // pen down, MK_LBUTTON
                                  0x0A, 0x00, 0x14, 0x00}));                     // (10, 20)
}

// A stream that notes how many records the recorder held when each write came.
struct CountingStream final : StreamObject {
  // Must be set before the first write, which reads through it.
  const RecorderState* recorder = nullptr;
  std::vector<int32_t> countAtWrite;
  // The handlers under test only write, so reading just reports failure.
  int32_t PLATFORM_CALL Read(void*, uint32_t, uint32_t*) override { return STREAM_E_FAIL; }
  int32_t PLATFORM_CALL Write(const void*, uint32_t count, uint32_t* written) override {
    // Taken inside the write, which fixes the order of recording and sending; looking afterwards
    // would show the same count either way.
    countAtWrite.push_back(recorder->count);
    if (written != nullptr) *written = count;
    return STREAM_OK;
  }
  // Nothing to free: the object lives on the test's stack.
  void LastReleased() override {}
};

TEST(InputForwarding, APacketIsRecordedBeforeItIsSentAndStillRecordedWithoutALink) {
  FakeViewer v;
  CountingStream stream;
  stream.recorder = &v.recorder;
  v.link.stream = &stream;
  startRecording(v.recorder, v.now);
  onKey(v.input, FakeViewer::key(true, 0xC1, 1));
  // The special key makes two packets of two writes each. Recording first gives 1, 1, 2, 2;
  // sending first would give 0, 0, 1, 1.
  EXPECT_EQ(stream.countAtWrite, (std::vector<int32_t>{1, 1, 2, 2}));  // prefix and body each

  v.link.stream = nullptr;  // Absent link: dropped silently, recorded all the same
  onKey(v.input, FakeViewer::key(true, 0x41, 1));
  EXPECT_EQ(v.recorder.count, 3);
  v.link.stream = v.pair.first;
}

// A pen and a Shift held across the handheld's loss: the session that comes
// next must not get the releases of presses it never saw. The old session is
// a link of its own; the viewer's pair is the session after the reconnect.
TEST(InputForwarding, PressesOfALostSessionAreNotReleasedInTheNextOne) {
  // The moment of the press relative to the loss. Only a press that reached the new session may
  // have its release sent there.
  enum PressAt { BeforeTheLoss, WhileNoLink, OnABrokenLink, AfterReconnecting };
  struct Case {
    const char* what;
    PressAt press;
    Packets expected;  // what the next session gets
  };
  const uint32_t point = PackDevicePoint(10, 20);
  const Case cases[] = {
      {"held when the link was lost", BeforeTheLoss, {}},
      {"pressed while no link exists", WhileNoLink, {}},
      {"pressed as the link broke", OnABrokenLink, {}},
      {"pressed in the new session",
       AfterReconnecting,
       {{CMD_KEY_DOWN, 0x10, 1}, {CMD_MOUSE_DOWN, LEFT_BUTTON_FLAG, point}, {CMD_KEY_UP, 0x10, 1},
        {CMD_MOUSE_MOVE, LEFT_BUTTON_FLAG, PackDevicePoint(30, 40)}, {CMD_MOUSE_UP, 0, point}}},
  };
  for (const Case& c : cases) {
    FakeViewer v;
    v.view.skin = false;
    const PointerEvent onScreen = FakeViewer::at(10, 28 + 20);
    // Captures the viewer by reference, so the packets go to whatever link state holds when it is
    // called. It holds down one key and the pen, the two kinds of input that are tracked.
    const auto press = [&v, onScreen] {
      onKey(v.input, FakeViewer::key(true, 0x10, 0x002A0001));
      onLeftButtonDown(v.input, FakeViewer::held(onScreen, LEFT_BUTTON_HELD));
    };
    MemoryStreamPair old = CreateMemoryStreamPair();
    v.link.stream = old.first;
    if (c.press == BeforeTheLoss) press();
    if (c.press == OnABrokenLink) {
      // The stream is still set here, so only the flag tells that the packets can't arrive.
      v.link.broken = true;  // a write failed; the loss is noticed at the next frame
      press();
    }
    v.link.stream = nullptr;  // lost: the viewer closes the link and forgets what it sent
    // Covers presses that were sent before this point. The press made below without a link comes
    // after it, so the handlers themselves must not count a dropped packet as sent.
    ForgetSentInput(v.tracking);
    if (c.press == WhileNoLink) press();
    v.link.stream = v.pair.first;  // reconnected to a new session
    // The same link object serves both sessions, and its old failure must not stop the new one
    // from sending.
    v.link.broken = false;
    if (c.press == AfterReconnecting) press();
    // From here on come the events that could let a release through: the key's up, a move and the
    // pen-up, then the focus and capture losses, which make up releases for what is still held.
    // When the press was seen by the new session, these last two find nothing left to release.
    onKey(v.input, FakeViewer::key(false, 0x10, 0xC02A0001));
    onMouseMove(v.input, FakeViewer::at(30, 28 + 40, LEFT_BUTTON_HELD));
    onLeftButtonUp(v.input, FakeViewer::held(onScreen, NOTHING_HELD));
    onFocusLost(v.input);
    onCaptureLost(v.input);
    // Reads only the viewer's own pair, so packets written to the old session don't count.
    EXPECT_EQ(v.sent(), c.expected) << c.what;
    // The viewer's destructor releases its own pair and not this one.
    old.first->Release();
    old.second->Release();
  }
}

}  // namespace
