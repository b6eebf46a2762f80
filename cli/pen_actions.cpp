// down, move, up, press, double-tap, key-down and key-up: the pen and keys
// held across actions, and the check that a run lets go only of what it holds.
#include <algorithm>
#include <chrono>
#include <thread>

#include "cli/actions.h"
#include "cli/cli_args.h"
#include "cli/tracked_channel.h"
#include "protocol/command_packet.h"
#include "viewer/core/input_forwarding.h"

namespace {

// A long press: about what the handheld needs to open a context menu.
constexpr int64_t DEFAULT_PRESS_MS = 1000;

void pauseMs(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// X and Y as positionals `first` and `first` + 1, on the screen.
bool screenPoint(Action* action, size_t first, std::string* error) {
  // Unlike the wider range tap and drag take in input_commands.cpp, this accepts only points on
  // the screen.
  int64_t x = 0, y = 0;
  if (!PositionalNumber(action->args, first, "X", 0, SCREEN_WIDTH - 1, &x, error) ||
      !PositionalNumber(action->args, first + 1, "Y", 0, SCREEN_HEIGHT - 1, &y, error)) {
    *error += " (the screen is 240 x 320: X 0 to 239, Y 0 to 319)";
    return false;
  }
  // The run functions rely on this order: numbers[0] is X and numbers[1] is Y. Nothing is stored
  // when either is bad.
  action->numbers.push_back(x);
  action->numbers.push_back(y);
  return true;
}

// Only for actions checked by checkPoint or checkPress. The up action stores no numbers and must
// not come here.
uint32_t packedPoint(const Action& action) {
  return PackDevicePoint(static_cast<int32_t>(action.numbers[0]),
                         static_cast<int32_t>(action.numbers[1]));
}

int32_t sendPen(DeviceChannel* channel, uint8_t code, const Action& action) {
  // A pen-up reports nothing held; the other codes sent through here, the double click included,
  // report the left button as held.
  const PointerState held = code == CMD_MOUSE_UP ? NOTHING_HELD : LEFT_BUTTON_HELD;
  return channel->sendPacket(makePenPacket(code, held, packedPoint(action)));
}

bool checkPoint(Action* action, std::string* error) { return screenPoint(action, 0, error); }

bool checkNothing(Action* action, std::string* error) {
  (void)action;
  (void)error;
  return true;
}

int32_t runDown(const Action& action, DeviceChannel* channel) {
  return sendPen(channel, CMD_MOUSE_DOWN, action);
}

int32_t runMove(const Action& action, DeviceChannel* channel) {
  return sendPen(channel, CMD_MOUSE_MOVE, action);
}

// Where the stroke last was: down and move went through the same channel.
int32_t runUp(const Action& action, DeviceChannel* channel) {
  (void)action;
  // up has no point of its own, so it takes the last one the tracked channel recorded, which is
  // already in packed form. On any other kind of channel the pen comes up at packed point 0.
  const TrackedChannel* tracked = dynamic_cast<const TrackedChannel*>(channel);
  const uint32_t point = tracked != nullptr ? tracked->held().penPoint : 0;
  return channel->sendPacket(makePenPacket(CMD_MOUSE_UP, NOTHING_HELD, point));
}

// The point has to be stored first, so that the duration becomes numbers[2], where runPress()
// reads it.
bool checkPress(Action* action, std::string* error) {
  int64_t ms = 0;
  if (!screenPoint(action, 0, error) ||
      !OptionNumber(action->args, "--ms", 0, 600000, DEFAULT_PRESS_MS, &ms, error)) {
    return false;
  }
  action->numbers.push_back(ms);
  return true;
}

int32_t runPress(const Action& action, DeviceChannel* channel) {
  const int32_t status = sendPen(channel, CMD_MOUSE_DOWN, action);
  // When the pen-down could not be sent there is no pause and no pen-up.
  if (status != 0) return status;
  pauseMs(action.numbers[2]);
  return sendPen(channel, CMD_MOUSE_UP, action);
}

// The handheld's agent turns the one command into two taps at the point.
int32_t runDoubleTap(const Action& action, DeviceChannel* channel) {
  return sendPen(channel, CMD_DOUBLE_CLICK, action);
}

// Parses the chord while the actions are checked, so that a wrong key name is found before the
// run. The run functions then rely on keys[0].
bool checkKeyChord(Action* action, std::string* error) {
  KeyChord chord;
  if (!ParseKeyChord(action->args.positional[0], &chord, error)) return false;
  action->keys.push_back(chord);
  return true;
}

// Sends the modifiers in the order given, then the key. It stops at the first failure, and
// modifiers sent before that are not released here.
int32_t runKeyDown(const Action& action, DeviceChannel* channel) {
  const KeyChord& chord = action.keys[0];
  for (uint8_t modifier : chord.modifiers) {
    const int32_t status = SendViewerKey(channel, true, modifier);
    if (status != 0) return status;
  }
  return SendViewerKey(channel, true, chord.key);
}

int32_t runKeyUp(const Action& action, DeviceChannel* channel) {
  const KeyChord& chord = action.keys[0];
  int32_t status = SendViewerKey(channel, false, chord.key);
  // Counts down through the modifiers, so that ctrl-shift-tab releases tab, then shift, then ctrl.
  // The decrement is part of the test, so the unsigned index stops after 0, and an empty list is
  // skipped.
  for (size_t i = chord.modifiers.size(); i-- > 0 && status == 0;) {
    status = SendViewerKey(channel, false, chord.modifiers[i]);
  }
  return status;
}

// Compares addresses, not names: each kind must stay a single object that all its actions point
// to.
bool isKind(const Action& action, const ActionKind& kind) { return action.kind == &kind; }

// Actions that put the pen down and lift it again themselves.
bool strokeOfItsOwn(const Action& action) {
  return isKind(action, TAP_ACTION) || isKind(action, DRAG_ACTION) ||
         isKind(action, PRESS_ACTION) || isKind(action, DOUBLE_TAP_ACTION) ||
         isKind(action, TAP_IMAGE_ACTION);
}

// What one action does to the pen and keys held before it; false and a
// message when it cannot run in that state.
bool followHeld(const Action& action, bool* penDown, std::vector<uint8_t>* keys,
                std::string* error) {
  // Both groups need the pen up beforehand, but only down leaves it down afterwards; a tap or drag
  // ends as it began.
  if (strokeOfItsOwn(action) || isKind(action, DOWN_ACTION)) {
    if (*penDown) {
      *error = "the pen is already down (from a down before; end it with up first)";
      return false;
    }
    *penDown = isKind(action, DOWN_ACTION);
  } else if (isKind(action, MOVE_ACTION) || isKind(action, UP_ACTION)) {
    // move and up need a stroke that is under way, and only move keeps it going.
    if (!*penDown) {
      *error = "the pen is not down (put it down with down X Y first)";
      return false;
    }
    *penDown = isKind(action, MOVE_ACTION);
  } else if (isKind(action, KEY_DOWN_ACTION) || isKind(action, KEY_UP_ACTION)) {
    const bool down = isKind(action, KEY_DOWN_ACTION);
    // The modifiers count as held keys of their own. After key-down ctrl-c, key-down ctrl-v is
    // refused, because ctrl is already held.
    std::vector<uint8_t> chord = action.keys[0].modifiers;
    chord.push_back(action.keys[0].key);
    for (uint8_t key : chord) {
      const auto at = std::find(keys->begin(), keys->end(), key);
      // One test for both directions: pressing is wrong when the key is found, releasing is wrong
      // when it isn't. The message names the whole chord, not the single key in it.
      if (down == (at != keys->end())) {
        *error = "'" + action.args.positional[0] + "' is " + (down ? "already" : "not") +
                 " held (from a key-down before)";
        return false;
      }
      if (down) {
        keys->push_back(key);
      } else {
        // at is valid here, since a release of a key that wasn't found has returned above.
        keys->erase(at);
      }
    }
  }
  // Kinds not named above pass without changing the state.
  return true;
}

}  // namespace

// Sends one key event, which may take two packets. A nonzero status from the channel ends it at
// once, so the second packet may stay unsent.
int32_t SendViewerKey(DeviceChannel* channel, bool down, uint8_t key) {
  CommandPacket packets[2];
  const KeyEvent event = KeyEventOfData(key, down, down ? KEY_DOWN_LPARAM : KEY_UP_LPARAM);
  const int32_t count = buildKeyPackets(event, packets);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t status = channel->sendPacket(packets[i]);
    if (status != 0) return status;
  }
  return 0;
}

// Plays the actions through on paper, starting with nothing held, and sends nothing. "down 10 10
// tap 5 5" fails at the tap. A pen or key still held after the last action is no error here.
int32_t CheckHeldSequence(const std::vector<Action>& actions) {
  bool penDown = false;
  std::vector<uint8_t> keys;
  for (const Action& action : actions) {
    std::string error;
    if (!followHeld(action, &penDown, &keys, &error)) {
      PrintActionError(action, error);
      return EXIT_USAGE;
    }
  }
  return 0;
}

// The check function runs first and stores what the run function reads, so the two must be changed
// together.
const ActionKind DOWN_ACTION = {
    "down", 2, {},
    "usage: kestrane-cli down X Y\n"
    "Puts the pen down at device point (X, Y) and leaves it there: move and up\n"
    "go on with the stroke. A pen still down at the end of the run is lifted,\n"
    "with a warning.\n",
    "down X Y                     pen down, held for move and up",
    checkPoint, runDown};

const ActionKind MOVE_ACTION = {
    "move", 2, {},
    "usage: kestrane-cli move X Y\n"
    "Moves the pen, held down by down, to device point (X, Y).\n",
    "move X Y                     move the held pen",
    checkPoint, runMove};

// Takes no point, so it pairs checkNothing with a run function that asks the channel for the
// position.
const ActionKind UP_ACTION = {
    "up", 0, {},
    "usage: kestrane-cli up\n"
    "Lifts the pen put down by down, where it last was.\n",
    "up                           lift the held pen",
    checkNothing, runUp};

const ActionKind PRESS_ACTION = {
    "press", 2, {{"--ms", true}},
    "usage: kestrane-cli press X Y [--ms N]\n"
    "A long press: the pen down at (X, Y), held, and up there.\n"
    "  --ms N              how long the pen stays down, 0 to 600000 (default 1000)\n",
    "press X Y [--ms N]           long press at a device point",
    checkPress, runPress};

const ActionKind DOUBLE_TAP_ACTION = {
    "double-tap", 2, {},
    "usage: kestrane-cli double-tap X Y\n"
    "Two quick taps at device point (X, Y), as a double click in the viewer.\n",
    "double-tap X Y               two quick taps at a device point",
    checkPoint, runDoubleTap};

// The one required argument is what lets checkKeyChord read positional[0] without testing the
// count.
const ActionKind KEY_DOWN_ACTION = {
    "key-down", 1, {},
    "usage: kestrane-cli key-down KEY\n"
    "Presses a key (a name, letter, digit, chord such as ctrl-c, or number, as\n"
    "for key) and holds it until key-up KEY. A chord's modifiers go down first.\n"
    "Keys still held at the end of the run are released, with a warning.\n",
    "key-down KEY                 press and hold a key",
    checkKeyChord, runKeyDown};

const ActionKind KEY_UP_ACTION = {
    "key-up", 1, {},
    "usage: kestrane-cli key-up KEY\n"
    "Releases a key held by key-down KEY (a chord's modifiers last).\n",
    "key-up KEY                   release a held key",
    checkKeyChord, runKeyUp};
