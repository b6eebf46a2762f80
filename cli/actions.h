#pragma once
// The actions of kestrane-cli (tap, drag, key, type, pause, screenshot,
// expect, wait-still, watch, play): each one checked whole before anything
// is sent, then run in order on one device channel.
//
// One thread. Actions are plain records; the kinds are constant tables
// defined beside their run functions.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/device_channel.h"
#include "cli/device_session.h"
#include "cli/image_writer.h"
#include "cli/key_names.h"
#include "common/option_parser.h"

struct Action;

// The lParam of a key press and of its release as the CLI sends them: a
// repeat count of 1, the release with the previous-state and transition bits.
constexpr uint32_t KEY_DOWN_LPARAM = 0x00000001;
constexpr uint32_t KEY_UP_LPARAM = 0xC0000001;

struct ActionKind {
  const char* name;
  size_t positionals;
  std::vector<OptionSpec> options;
  const char* usage;    // "usage: kestrane-cli NAME ..." and what it does, for NAME --help
  const char* summary;  // one line for kestrane-cli --help
  // Checks the arguments and fills the action's values; false with a message.
  bool (*check)(Action* action, std::string* error);
  // 0, or the exit status that ends the run. `channel` is null for an action
  // that checked itself as needing no device.
  int32_t (*run)(const Action& action, DeviceChannel* channel);
};

// A rectangle of the screen, in device pixels.
struct ScreenRegion {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = SCREEN_WIDTH;
  int32_t height = SCREEN_HEIGHT;
};

struct Action {
  const ActionKind* kind = nullptr;
  ParsedArgs args;
  std::string where;         // "script.txt:3: " for a script's line, "" on the command line
  bool needsDevice = true;
  int32_t checkFailure = 2;  // EXIT_USAGE; the exit status when check fails: EXIT_FAILED for a bad file
  // What check found in the arguments; each kind uses the fields it needs.
  std::vector<int64_t> numbers;
  std::vector<KeyChord> keys;
  std::string text;
  std::string path;
  ColorMode mode = ColorMode::High;
  ScreenRegion region;
  RgbImage reference;
  std::vector<uint8_t> bytes;
};

extern const ActionKind TAP_ACTION;
extern const ActionKind DRAG_ACTION;
extern const ActionKind KEY_ACTION;
extern const ActionKind TYPE_ACTION;
extern const ActionKind PAUSE_ACTION;
extern const ActionKind SCREENSHOT_ACTION;
extern const ActionKind EXPECT_ACTION;
extern const ActionKind WAIT_STILL_ACTION;
extern const ActionKind WATCH_ACTION;
extern const ActionKind PLAY_ACTION;
extern const ActionKind VIDEO_ACTION;
extern const ActionKind VIDEO_START_ACTION;
extern const ActionKind VIDEO_STOP_ACTION;

// Whether a video action is among them: their channel is then a FilmedChannel.
bool FilmsTheScreen(const std::vector<Action>& actions);

extern const ActionKind DOWN_ACTION;
extern const ActionKind MOVE_ACTION;
extern const ActionKind UP_ACTION;
extern const ActionKind PRESS_ACTION;
extern const ActionKind DOUBLE_TAP_ACTION;
extern const ActionKind KEY_DOWN_ACTION;
extern const ActionKind KEY_UP_ACTION;
extern const ActionKind FIND_ACTION;
extern const ActionKind TAP_IMAGE_ACTION;

// Every action kind, in the order --help lists them.
const std::vector<const ActionKind*>& ActionKinds();
const ActionKind* FindActionKind(const std::string& name);

// The error line of an action: "kestrane-cli: [where]NAME: MESSAGE".
void PrintActionError(const Action& action, const std::string& message);

// What parsing came to besides 0 (go on) and EXIT_USAGE.
constexpr int32_t PARSED_HELP = -1;  // a usage text was printed: exit 0

// Parses argv[first..argc) as actions, appending to *actions; session options
// may stand anywhere among them and go to *settings. Prints the error (under
// `where`, e.g. "script.txt:3: ") and returns EXIT_USAGE when one is bad.
int32_t ParseActions(int argc, const char* const* argv, int first, const std::string& where,
                     SessionSettings* settings, std::vector<Action>* actions);

// The actions of a script file ("-": standard input): one or more a line,
// '#' comments, words split as a shell does ('single' and "double" quotes,
// backslash escapes outside single quotes).
int32_t ParseScript(const std::string& path, SessionSettings* settings,
                    std::vector<Action>* actions);

// Before anything is sent: the pen and keys the actions hold and let go of
// add up (no up without a down, no tap while the pen is held down, no
// key-up of a key not held). 0, or EXIT_USAGE with the action's error printed.
int32_t CheckHeldSequence(const std::vector<Action>& actions);

// The packets of one key message as the viewer sends it (the hardware
// buttons with the Windows key), a press's or a release's. 0 or the exit status.
int32_t SendViewerKey(DeviceChannel* channel, bool down, uint8_t key);

// "X,Y,W,H" as a non-empty part of the screen (--region); false with a message.
bool ParseScreenRegion(const std::string& text, ScreenRegion* region, std::string* error);

// What expect, find and tap-image share: --low, --region and the picture,
// the first argument, read as PNG (a file that cannot be read: EXIT_FAILED).
bool CheckPictureArguments(Action* action, std::string* error);

// Opens one channel (unless no action needs the device), runs the actions in
// order and stops at the first that fails. The exit status.
int32_t RunActions(const std::vector<Action>& actions, const SessionSettings& settings);
