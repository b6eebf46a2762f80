// tap, drag, key, type and pause: pen and key commands at device points,
// built with the viewer core's rules so that they are what the viewer sends.
#include <chrono>
#include <thread>

#include "cli/actions.h"
#include "cli/cli_args.h"
#include "protocol/command_packet.h"
#include "viewer/core/input_forwarding.h"

namespace {

// The signed 16-bit range, allowed for the far end of a stroke, which may lie off the screen.
constexpr int64_t COORDINATE_MIN = -32768;
constexpr int64_t COORDINATE_MAX = 32767;
// How long a typed key stays down; the pause between keys is --interval.
constexpr int64_t KEY_HOLD_MS = 20;

void pauseMs(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The points of a tap (X Y) or a stroke (X1 Y1 X2 Y2). Where the pen goes
// down must be on the screen: a point beside it would be tapped at its edge.
// A stroke may leave the screen after that; its moves are clamped to the edge.
bool points(Action* action, size_t count, std::string* error) {
  // Used for a stroke only; a tap's errors speak of plain X and Y.
  static const char* const NAMES[] = {"X1", "Y1", "X2", "Y2"};
  for (size_t i = 0; i < count; ++i) {
    int64_t value = 0;
    const char* what = count == 2 ? (i == 0 ? "X" : "Y") : NAMES[i];
    // The first two values are the pen-down point in both forms; the later ones are where a stroke
    // ends.
    const bool penDown = i < 2;
    // The last valid pixel is one below the size: 0 to 239 for X and 0 to 319 for Y on the 240 x
    // 320 screen.
    const int64_t max = !penDown ? COORDINATE_MAX : i == 0 ? SCREEN_WIDTH - 1 : SCREEN_HEIGHT - 1;
    if (!PositionalNumber(action->args, i, what, penDown ? 0 : COORDINATE_MIN, max, &value,
                          error)) {
      if (penDown) *error += ": the pen goes down on the 240 x 320 screen";
      return false;
    }
    // Values go in by argument order, so X and Y sit side by side as `at` expects. The callers
    // append their options after them, and the run functions rely on those positions.
    action->numbers.push_back(value);
  }
  return true;
}

// `first` is the index of an X in action.numbers, with its Y right after: 0 for the pen-down
// point, 2 for the end of a stroke.
uint32_t at(const Action& action, size_t first) {
  return PackDevicePoint(static_cast<int32_t>(action.numbers[first]),
                         static_cast<int32_t>(action.numbers[first + 1]));
}

// How a key goes out: as the viewer sends a key message (the hardware
// buttons with the Windows key), or plain, for typed characters: `~ is not
// the hardware button that shares its key code.
enum class KeySending { AsTheViewer, Plain };

// Sends the packets of one key message; 0 or the exit status.
int32_t sendKey(DeviceChannel* channel, bool down, uint8_t key, KeySending sending) {
  const uint32_t lParam = down ? KEY_DOWN_LPARAM : KEY_UP_LPARAM;
  // buildKeyPackets may turn one key message into more than one packet and returns how many to
  // send; the array has room for two.
  CommandPacket packets[2];
  int32_t count = 1;
  if (sending == KeySending::Plain) {
    // Only the low byte of lParam goes into a plain packet.
    packets[0] = CommandPacket{down ? CMD_KEY_DOWN : CMD_KEY_UP, key, lParam & 0xFFu};
  } else {
    count = buildKeyPackets(KeyEventOfData(key, down, lParam), packets);
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t status = channel->sendPacket(packets[i]);
    if (status != 0) return status;
  }
  return 0;
}

// Modifiers down, the key down, `holdMs`, the key up, modifiers up in reverse.
int32_t pressChord(DeviceChannel* channel, const KeyChord& chord, int64_t holdMs,
                   KeySending sending) {
  // Any failed send ends the chord at once with the channel's status, and the packets after it are
  // not sent.
  int32_t status = 0;
  for (uint8_t modifier : chord.modifiers) {
    if ((status = sendKey(channel, true, modifier, sending)) != 0) return status;
  }
  if ((status = sendKey(channel, true, chord.key, sending)) != 0) return status;
  // The hold is spent with the modifiers and the key all down.
  pauseMs(holdMs);
  if ((status = sendKey(channel, false, chord.key, sending)) != 0) return status;
  // The index is unsigned, so it is tested before it is lowered: two modifiers give 1, then 0, and
  // none skips the loop. For a chord of ctrl, shift and x, shift is released before ctrl.
  for (size_t i = chord.modifiers.size(); i-- > 0;) {
    if ((status = sendKey(channel, false, chord.modifiers[i], sending)) != 0) return status;
  }
  return 0;
}

// --hold MS: how long the pen or key stays down (default at once).
bool holdOption(Action* action, std::string* error) {
  // Appends to action->numbers, so its index depends on what the caller stored before: 2 for a
  // tap, 0 for a key.
  int64_t hold = 0;
  if (!OptionNumber(action->args, "--hold", 0, 600000, 0, &hold, error)) return false;
  action->numbers.push_back(hold);
  return true;
}

// The order of the two calls fixes the layout X, Y, hold that runTap reads.
bool checkTap(Action* action, std::string* error) {
  return points(action, 2, error) && holdOption(action, error);
}

// The pen goes up at the point where it went down, and only if the pen-down was sent.
int32_t runTap(const Action& action, DeviceChannel* channel) {
  const int32_t status =
      channel->sendPacket(makePenPacket(CMD_MOUSE_DOWN, LEFT_BUTTON_HELD, at(action, 0)));
  if (status != 0) return status;
  pauseMs(action.numbers[2]);
  return channel->sendPacket(makePenPacket(CMD_MOUSE_UP, NOTHING_HELD, at(action, 0)));
}

// Leaves X1, Y1, X2, Y2, steps, interval in action->numbers, in the order runDrag reads them. The
// minimum of one step keeps runDrag from dividing by zero and guarantees a move that reaches the
// end point.
bool checkDrag(Action* action, std::string* error) {
  int64_t steps = 0, interval = 0;
  if (!points(action, 4, error) ||
      !OptionNumber(action->args, "--steps", 1, 10000, 10, &steps, error) ||
      !OptionNumber(action->args, "--interval", 0, 60000, 20, &interval, error)) {
    return false;
  }
  action->numbers.push_back(steps);
  action->numbers.push_back(interval);
  return true;
}

int32_t runDrag(const Action& action, DeviceChannel* channel) {
  const int64_t x1 = action.numbers[0], y1 = action.numbers[1];
  const int64_t x2 = action.numbers[2], y2 = action.numbers[3];
  const int64_t steps = action.numbers[4], interval = action.numbers[5];
  int32_t status =
      channel->sendPacket(makePenPacket(CMD_MOUSE_DOWN, LEFT_BUTTON_HELD, at(action, 0)));
  // The status test also covers the pen-down above: if that failed, no move is sent.
  for (int64_t i = 1; i <= steps && status == 0; ++i) {
    pauseMs(interval);
    // Multiplying before dividing keeps the error of each move below one pixel and makes the last
    // one exact. From 10 to 35 in 10 steps, the first move is at 10 + 25 / 10 = 12, the fifth at
    // 22 and the tenth at 35. Dividing first would advance 2 at a time and stop at 30.
    const int64_t x = x1 + (x2 - x1) * i / steps;
    const int64_t y = y1 + (y2 - y1) * i / steps;
    status = channel->sendPacket(makePenPacket(
        CMD_MOUSE_MOVE, LEFT_BUTTON_HELD,
        PackDevicePoint(static_cast<int32_t>(x), static_cast<int32_t>(y))));
  }
  if (status != 0) return status;
  // The pause before the pen-up makes steps + 1 pauses in all: 11 of 20 ms, or 220 ms, with the
  // defaults.
  pauseMs(interval);
  return channel->sendPacket(makePenPacket(CMD_MOUSE_UP, NOTHING_HELD, at(action, 2)));
}

// Leaves one chord in action->keys and the hold as the only number, which is what runKey picks up.
bool checkKey(Action* action, std::string* error) {
  KeyChord chord;
  if (!ParseKeyChord(action->args.positional[0], &chord, error)) return false;
  action->keys.push_back(chord);
  return holdOption(action, error);
}

int32_t runKey(const Action& action, DeviceChannel* channel) {
  return pressChord(channel, action.keys[0], action.numbers[0], KeySending::AsTheViewer);
}

// The whole text is turned into chords here, before runType sends anything, so text that
// KeysForText refuses fails without being half typed.
bool checkType(Action* action, std::string* error) {
  int64_t interval = 0;
  if (!OptionNumber(action->args, "--interval", 0, 60000, 60, &interval, error)) return false;
  action->numbers.push_back(interval);
  action->text = action->args.positional[0];
  std::vector<TypedKey> typed;
  if (!KeysForText(action->text, &typed, error)) return false;
  for (const TypedKey& key : typed) {
    KeyChord chord;
    chord.key = key.key;
    // Each shifted character carries its own shift, so two capitals in a row press and release it
    // twice.
    if (key.shifted) chord.modifiers.push_back(VK_SHIFT_KEY);
    action->keys.push_back(chord);
  }
  return true;
}

int32_t runType(const Action& action, DeviceChannel* channel) {
  const int64_t interval = action.numbers[0];
  for (size_t i = 0; i < action.keys.size(); ++i) {
    // The interval falls between keys only, not before the first or after the last. Three
    // characters at the default take 2 * 60 ms of pauses and 3 * 20 ms of holds, 180 ms besides
    // the sending.
    if (i > 0) pauseMs(interval);
    const int32_t status = pressChord(channel, action.keys[i], KEY_HOLD_MS, KeySending::Plain);
    if (status != 0) return status;
  }
  return 0;
}

bool checkPause(Action* action, std::string* error) {
  int64_t ms = 0;
  if (!PositionalNumber(action->args, 0, "MS", 0, 3600000, &ms, error)) return false;
  action->numbers.push_back(ms);
  // runPause only sleeps and leaves its channel argument unnamed, so the action can do without a
  // handheld. A pause that came to use the channel would have to drop this line.
  action->needsDevice = false;
  return true;
}

int32_t runPause(const Action& action, DeviceChannel*) {
  pauseMs(action.numbers[0]);
  return 0;
}

}  // namespace

// The 2 is the number of positional arguments and must agree with the count checkTap passes to
// `points`. The limits in the usage text repeat those in holdOption by hand.
const ActionKind TAP_ACTION = {
    "tap", 2, {{"--hold", true}},
    "usage: kestrane-cli tap X Y [--hold MS]\n"
    "Pen down and up at device point (X, Y), pixels of the 240 x 320 screen.\n"
    "  --hold MS           keep the pen down MS before the pen-up, 0 to 600000\n",
    "tap X Y                      pen down and up at a device point",
    checkTap, runTap};

// Four positional arguments, matching the count in checkDrag; the defaults in the text are those
// given to OptionNumber there.
const ActionKind DRAG_ACTION = {
    "drag", 4, {{"--steps", true}, {"--interval", true}},
    "usage: kestrane-cli drag X1 Y1 X2 Y2 [--steps N] [--interval MS]\n"
    "Pen down at (X1, Y1), N moves in a straight line to (X2, Y2), pen up there.\n"
    "  --steps N           moves, 1 to 10000 (default 10)\n"
    "  --interval MS       pause before each move and before the pen-up (default 20)\n",
    "drag X1 Y1 X2 Y2 [--steps N] pen down, moves, up",
    checkDrag, runDrag};

// One positional argument, which checkKey reads as positional[0] without testing that it exists.
const ActionKind KEY_ACTION = {
    "key", 1, {{"--hold", true}},
    "usage: kestrane-cli key KEY [--hold MS]\n"
    "Presses and releases a key: a name (enter, escape, tab, backspace, space,\n"
    "delete, up, down, left, right, action, home or start, the hardware buttons\n"
    "calendar, contacts, inbox, tasks and notes), a letter or digit, a chord such\n"
    "as ctrl-c or shift-tab, or a virtual-key number (decimal or 0x hex, 1 to\n"
    "254). The hardware buttons (0xC1 to 0xC5), the action key 0x86 and 0xC0 go\n"
    "with the Windows key, as the viewer sends them.\n"
    "  --hold MS           keep the key down MS before its release, 0 to 600000\n",
    "key KEY                      press a key: enter, notes, a, ctrl-c, 0x0D...",
    checkKey, runKey};

// The whole text is one positional argument, so text with spaces has to be quoted in the shell.
const ActionKind TYPE_ACTION = {
    "type", 1, {{"--interval", true}},
    "usage: kestrane-cli type TEXT [--interval MS]\n"
    "Types printable ASCII text (and newlines as Return) key by key, with shift\n"
    "for capitals and symbols, as a person would.\n"
    "  --interval MS       pause between keys, 0 to 60000 (default 60)\n",
    "type TEXT                    type text key by key",
    checkType, runType};

// Takes no options, so the list is empty; the upper limit in the text, one hour, is the one in
// checkPause.
const ActionKind PAUSE_ACTION = {
    "pause", 1, {},
    "usage: kestrane-cli pause MS\n"
    "Waits MS milliseconds (0 to 3600000) before the next action.\n",
    "pause MS                     wait before the next action",
    checkPause, runPause};
