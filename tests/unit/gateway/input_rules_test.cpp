// The gateway's input rules: what the page or the CLI could never send is
// refused, and what goes out follows the Windows viewer's rules with the
// tracking of what the handheld was told, across controllers and sessions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/gateway/input_rules.h"

namespace {

// Virtual-key code of the left Windows key, which the cases expect ahead of the special keys 0xC1
// and 0xC2.
constexpr uint32_t LWIN = 0x5B;

// x goes in the low 16 bits and y in the high 16, the way run takes a point apart: (239, 319) is
// 0x013F00EF.
uint32_t at(int32_t x, int32_t y) { return PackDevicePoint(x, y); }

// RefusedPacket judges one packet by itself, with no memory of earlier ones. Points must lie
// within 240 by 320, and a pen down, move or double tap needs the left button flag, while a pen-up
// comes without it. Flags 0x0D are left, Shift and Ctrl; 0x11 adds the middle button and is
// refused.
TEST(InputRules, WhatThePageCouldNeverSendIsRefused) {
  const struct {
    const char* label;
    CommandPacket packet;
    bool refused;
  } CASES[] = {
      {"pen down on the screen's last pixel", {CMD_MOUSE_DOWN, 1, at(239, 319)}, false},
      {"pen down at (5000, 65535)", {CMD_MOUSE_DOWN, 1, (65535u << 16) | 5000u}, true},
      {"pen down at x 240", {CMD_MOUSE_DOWN, 1, at(240, 0)}, true},
      {"pen move at y 320", {CMD_MOUSE_MOVE, 1, at(0, 320)}, true},
      {"pen flags 0xFFFF", {CMD_MOUSE_DOWN, 0xFFFF, at(1, 1)}, true},
      {"pen flags: middle button", {CMD_MOUSE_MOVE, 0x11, at(1, 1)}, true},
      {"pen flags: left, Shift, Ctrl", {CMD_MOUSE_DOWN, 0x0D, at(1, 1)}, false},
      {"pen move without the left button", {CMD_MOUSE_MOVE, 0, at(1, 1)}, true},
      {"double tap without the left button", {CMD_DOUBLE_CLICK, 0, at(1, 1)}, true},
      {"pen up without the left button", {CMD_MOUSE_UP, 0, at(1, 1)}, false},
      {"key 0x1FF", {CMD_KEY_DOWN, 0x1FF, 1}, true},
      {"key 0", {CMD_KEY_DOWN, 0, 1}, true},
      {"key 255", {CMD_KEY_DOWN, 255, 1}, false},
      {"Alt down", {CMD_KEY_DOWN, 0x12, 1}, true},
      {"left Alt down", {CMD_KEY_DOWN, 0xA4, 1}, true},
      {"right Alt down", {CMD_KEY_DOWN, 0xA5, 1}, true},
      {"F10 down", {CMD_KEY_DOWN, 0x79, 1}, true},
      {"F11 down", {CMD_KEY_DOWN, 0x7A, 1}, false},
      {"Alt up (dropped later, not refused)", {CMD_KEY_UP, 0x12, 1}, false},
      {"frame request", {CMD_GET_FRAME_HIGH, 0, 0}, true},
      {"quit", {CMD_QUIT, 0, 0}, true},
  };
  for (const auto& c : CASES) {
    // A null result means the packet is accepted.
    EXPECT_EQ(RefusedPacket(c.packet) != nullptr, c.refused) << c.label;
  }
  EXPECT_EQ(RefusedButton(0), nullptr);  // the power button: accepted, does nothing
  EXPECT_EQ(RefusedButton(0xC1), nullptr);
  EXPECT_EQ(RefusedButton(0x26), nullptr);
  // 255 passes as a key packet above, yet there is no such drawn button, so the two checks do not
  // accept the same codes.
  EXPECT_NE(RefusedButton(255), nullptr);
  EXPECT_NE(RefusedButton(0x41), nullptr);
}

// One step of a case: a page message, a CLI packet, a release, or a change of the link.
struct Step {
  // Full reads a as a flag: 1 makes the outlet refuse packets, 0 lets it take them again. Fields a
  // case leaves out are 0, so {Step::Button, 0x26} is complete.
  enum Kind { Pen, Key, Button, Packet, Release, Link, Full } kind;
  uint32_t a = 0;  // pen/packet: code; key: 1 down, 0 up; button: key; link: session (0: down)
  uint32_t b = 0;  // pen: flags; key: virtual key; packet: param
  uint32_t c = 0;  // pen: packed point; key, packet: data
};

Step pen(uint8_t code, uint32_t flags, uint32_t point) { return {Step::Pen, code, flags, point}; }
Step key(bool down, uint32_t vk, uint32_t data) { return {Step::Key, down ? 1u : 0u, vk, data}; }

// Plays the session that packets are sent to: it records what it accepts, and can be set to be
// down or full.
struct Outlet {
  std::vector<CommandPacket> sent;
  uint32_t session = 1;
  bool full = false;

  // The session number is copied at the call while submit looks at this object, so run asks for a
  // new outlet at each step. The object must outlive the outlet it hands out.
  InputOutlet outlet() {
    InputOutlet o;
    o.submit = [this](const CommandPacket* packets, int32_t count) {
      // A batch is taken whole or not at all: a refusal records none of its packets, and the rules
      // must then not count its presses as held.
      if (session == 0 || full) return false;
      sent.insert(sent.end(), packets, packets + count);
      return true;
    };
    o.session = session;
    return o;
  }
};

// Link and Full steps change the outlet alone. The source is not told, so the rules have to notice
// a new session by its number at the next input.
void run(const Step& step, InputSource& source, Outlet& outlet) {
  switch (step.kind) {
    case Step::Pen:
      // SendPen takes x and y apart, so the packed point is split here: x from the low 16 bits, y
      // from the high ones.
      SendPen(source, outlet.outlet(), static_cast<uint8_t>(step.a), step.b,
              static_cast<int32_t>(step.c & 0xFFFF), static_cast<int32_t>(step.c >> 16));
      break;
    case Step::Key:
      SendKey(source, outlet.outlet(), step.a != 0, step.b, step.c);
      break;
    case Step::Button:
      PressButton(source, outlet.outlet(), step.a);
      break;
    case Step::Packet:
      SendPacket(source, outlet.outlet(), CommandPacket{static_cast<uint8_t>(step.a), step.b, step.c});
      break;
    case Step::Release:
      ReleaseInput(source, outlet.outlet());
      break;
    case Step::Link:
      outlet.session = step.a;
      // A changed link starts with room in its queue.
      outlet.full = false;
      break;
    case Step::Full:
      outlet.full = step.a != 0;
      break;
  }
}

// Comparing texts makes a failure print both whole sequences, so a missing or misplaced packet is
// easy to see.
std::string describe(const std::vector<CommandPacket>& packets) {
  std::string text;
  for (const CommandPacket& p : packets) {
    text += "(" + std::to_string(p.code) + "," + std::to_string(p.param) + "," +
            std::to_string(p.data) + ") ";
  }
  return text;
}

// Each case plays its steps and compares everything sent, in order. In the held-keys case, key
// 0x10 goes out with data 0x2A0001 cut to 1, and 0xC1 brings a Windows key-down before it; the
// release then sends 0x10, the Windows key and 0xC1 up with data 0. CLI packets differ: their data
// passes unchanged and no Windows key is added, but a key-up still needs a key-down before it.
TEST(InputRules, TheViewersRulesWithWhatTheHandheldWasTold) {
  const Step release{Step::Release};
  // A case with an empty sent list expects silence, including at the release where it has one.
  const struct {
    const char* label;
    std::vector<Step> steps;
    std::vector<CommandPacket> sent;
  } CASES[] = {
      {"a move with no pen-down is dropped, and nothing is left to release",
       {pen(CMD_MOUSE_MOVE, 1, at(10, 10)), release}, {}},
      {"a pen-up with no pen-down is dropped", {pen(CMD_MOUSE_UP, 0, at(5, 6))}, {}},
      {"a stroke open at the release ends where it last was",
       {pen(CMD_MOUSE_DOWN, 1, at(5, 6)), pen(CMD_MOUSE_MOVE, 1, at(7, 8)), release},
       {{CMD_MOUSE_DOWN, 1, at(5, 6)}, {CMD_MOUSE_MOVE, 1, at(7, 8)}, {CMD_MOUSE_UP, 0, at(7, 8)}}},
      {"a double tap opens a stroke too",
       {pen(CMD_DOUBLE_CLICK, 1, at(3, 4)), release},
       {{CMD_DOUBLE_CLICK, 1, at(3, 4)}, {CMD_MOUSE_UP, 0, at(3, 4)}}},
      {"a stroke ended is not ended again, and a move after it is dropped",
       {pen(CMD_MOUSE_DOWN, 1, at(1, 2)), pen(CMD_MOUSE_UP, 0, at(1, 2)),
        pen(CMD_MOUSE_MOVE, 1, at(3, 3)), release},
       {{CMD_MOUSE_DOWN, 1, at(1, 2)}, {CMD_MOUSE_UP, 0, at(1, 2)}}},
      {"a key-up with no key-down is dropped", {key(false, 0x41, 0xC01E0001)}, {}},
      {"held keys come up at the release, a special key after the Windows key",
       {key(true, 0x10, 0x2A0001), key(true, 0xC1, 1), release},
       {{CMD_KEY_DOWN, 0x10, 0x01}, {CMD_KEY_DOWN, LWIN, 1}, {CMD_KEY_DOWN, 0xC1, 1},
        {CMD_KEY_UP, 0x10, 0}, {CMD_KEY_UP, LWIN, 0}, {CMD_KEY_UP, 0xC1, 0}}},
      {"a drawn button is pressed and let go at once",
       {{Step::Button, 0x26}, {Step::Button, 0xC2}, {Step::Button, 0}, release},
       {{CMD_KEY_DOWN, 0x26, 0}, {CMD_KEY_UP, 0x26, 0}, {CMD_KEY_DOWN, LWIN, 0},
        {CMD_KEY_DOWN, 0xC2, 0}, {CMD_KEY_UP, LWIN, 0}, {CMD_KEY_UP, 0xC2, 0}}},
      {"a press while the link is down is not counted: its release later is dropped",
       {{Step::Link, 0}, key(true, 0x41, 1), pen(CMD_MOUSE_DOWN, 1, at(9, 9)), {Step::Link, 2},
        key(false, 0x41, 0xC0000001), pen(CMD_MOUSE_UP, 0, at(9, 9)), release},
       {}},
      {"a press the session's full queue refused is not counted either",
       {{Step::Full, 1}, key(true, 0x41, 1), {Step::Full, 0}, key(false, 0x41, 0xC0000001)}, {}},
      {"a new session starts afresh: what the lost one held is not let go in it",
       {key(true, 0x10, 1), pen(CMD_MOUSE_DOWN, 1, at(20, 30)), {Step::Link, 2},
        key(false, 0x10, 0xC0000001), pen(CMD_MOUSE_MOVE, 1, at(21, 31)), release},
       {{CMD_KEY_DOWN, 0x10, 1}, {CMD_MOUSE_DOWN, 1, at(20, 30)}}},
      {"CLI packets go as built, a key-up only after its key-down",
       {{Step::Packet, CMD_KEY_DOWN, LWIN, 1}, {Step::Packet, CMD_KEY_DOWN, 0xC1, 1},
        {Step::Packet, CMD_KEY_UP, LWIN, 0xC0000001}, {Step::Packet, CMD_KEY_UP, 0xC1, 0xC0000001},
        {Step::Packet, CMD_KEY_UP, 0xC1, 0xC0000001}, {Step::Packet, CMD_KEY_UP, 0x41, 0}},
       {{CMD_KEY_DOWN, LWIN, 1}, {CMD_KEY_DOWN, 0xC1, 1}, {CMD_KEY_UP, LWIN, 0xC0000001},
        {CMD_KEY_UP, 0xC1, 0xC0000001}}},
      {"CLI pen packets: a move only in a stroke",
       {{Step::Packet, CMD_MOUSE_MOVE, 1, at(1, 1)}, {Step::Packet, CMD_MOUSE_DOWN, 1, at(2, 2)},
        {Step::Packet, CMD_MOUSE_MOVE, 1, at(3, 3)}, {Step::Packet, CMD_MOUSE_UP, 0, at(4, 4)},
        {Step::Packet, CMD_MOUSE_UP, 0, at(4, 4)}},
       {{CMD_MOUSE_DOWN, 1, at(2, 2)}, {CMD_MOUSE_MOVE, 1, at(3, 3)}, {CMD_MOUSE_UP, 0, at(4, 4)}}},
  };
  for (const auto& c : CASES) {
    // A new source and outlet for each case keep held keys and open strokes from leaking into the
    // next one. The outlet starts at session 1, so a step to session 2 means a new session.
    InputSource source;
    Outlet outlet;
    for (const Step& step : c.steps) run(step, source, outlet);
    EXPECT_EQ(describe(outlet.sent), describe(c.sent)) << c.label;
  }
}

// Dropped means the rules held the packet back, here a pen-up with no stroke open; LinkDown means
// there was no session to take it.
TEST(InputRules, ResultsSayWhatBecameOfTheInput) {
  InputSource source;
  Outlet outlet;
  EXPECT_EQ(SendPacket(source, outlet.outlet(), {CMD_MOUSE_UP, 0, at(1, 1)}), InputResult::Dropped);
  EXPECT_EQ(SendPacket(source, outlet.outlet(), {CMD_MOUSE_DOWN, 1, at(1, 1)}), InputResult::Sent);
  // The pen-down above went out, so a stroke is open when the link goes. The pen-up is therefore
  // not a stray one, and the result must name the link.
  outlet.session = 0;
  EXPECT_EQ(SendPacket(source, outlet.outlet(), {CMD_MOUSE_UP, 0, at(1, 1)}), InputResult::LinkDown);
}

}  // namespace
