// kestrane-cli tap, drag and key: pen and key commands at device points,
// built with the viewer core's rules so that they are what the viewer sends.
#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/device_session.h"
#include "protocol/command_packet.h"
#include "viewer/core/input_forwarding.h"

namespace {

// The signed 16-bit range. It lets point() narrow both values to int32_t without loss, and it is
// wider than the screen: -5 or 400 is accepted as a coordinate.
constexpr int64_t COORDINATE_MIN = -32768;
constexpr int64_t COORDINATE_MAX = 32767;
// The lParam of a key press and of its release, with a repeat count of 1
// (the release also has the previous-state and transition bits).
constexpr uint32_t KEY_DOWN_LPARAM = 0x00000001;
constexpr uint32_t KEY_UP_LPARAM = 0xC0000001;

// Parses the arguments; prints usage or the error. -1 means go on.
int parse(int argc, char** argv, const char* command, std::vector<OptionSpec> specs,
          size_t positionals, const char* usage, ParsedArgs* args, uint32_t* timeoutMs) {
  // specs is this function's own copy, so the timeout option is added for each command here
  // without the callers listing it.
  specs.push_back(TIMEOUT_OPTION);
  std::string error;
  if (!ParseArgs(argc, argv, specs, args, &error)) {
    PrintCommandError(command, error + " (try --help)");
    return EXIT_USAGE;
  }
  // Help is answered before the arguments are counted, so "tap --help" works with no point given.
  if (args->help) {
    std::printf("%s%s", usage, TIMEOUT_HELP);
    return 0;
  }
  if (args->positional.size() != positionals) {
    PrintCommandError(command, "expected " + std::to_string(positionals) +
                                   " arguments (try --help)");
    return EXIT_USAGE;
  }
  // Exit statuses are 0 or more, so -1 can't be taken for one; callers return on any value >= 0
  // and go on otherwise.
  return ConnectTimeout(*args, command, timeoutMs) ? -1 : EXIT_USAGE;
}

// Reads the positionals first and first + 1, so drag calls it with 0 and 2 for its two points. The
// count was already checked by parse(). x and y are written only when both numbers are valid.
bool point(const ParsedArgs& args, size_t first, const char* command, int32_t* x, int32_t* y) {
  int64_t px = 0, py = 0;
  std::string error;
  if (!PositionalNumber(args, first, "X", COORDINATE_MIN, COORDINATE_MAX, &px, &error) ||
      !PositionalNumber(args, first + 1, "Y", COORDINATE_MIN, COORDINATE_MAX, &py, &error)) {
    PrintCommandError(command, error);
    return false;
  }
  *x = static_cast<int32_t>(px);
  *y = static_cast<int32_t>(py);
  return true;
}

}  // namespace

int RunTapCommand(int argc, char** argv) {
  const char* usage =
      "usage: kestrane-cli tap X Y [--timeout MS]\n"
      "Pen down and up at device point (X, Y), pixels of the 240 x 320 screen.\n";
  ParsedArgs args;
  uint32_t timeoutMs = 0;
  const int parsed = parse(argc, argv, "tap", {}, 2, usage, &args, &timeoutMs);
  if (parsed >= 0) return parsed;
  int32_t x = 0, y = 0;
  // All arguments are checked before the session is opened, so a bad one sends nothing to the
  // device.
  if (!point(args, 0, "tap", &x, &y)) return EXIT_USAGE;
  DeviceSession session;
  if (!OpenDeviceSession(session, "tap", timeoutMs)) return EXIT_FAILED;
  // Packed once, so the pen comes up at exactly the point where it went down.
  const uint32_t at = PackDevicePoint(x, y);
  // The results of the sends are not looked at one by one; SessionBroken() is asked once after the
  // last of them, and that decides the status given to CloseDeviceSession().
  session.link.sendPacket(makePenPacket(CMD_MOUSE_DOWN, LEFT_BUTTON_FLAG, at));
  session.link.sendPacket(makePenPacket(CMD_MOUSE_UP, 0, at));
  return CloseDeviceSession(session, SessionBroken(session) ? EXIT_FAILED : 0);
}

int RunDragCommand(int argc, char** argv) {
  const char* usage =
      "usage: kestrane-cli drag X1 Y1 X2 Y2 [--steps N] [--interval MS] [--timeout MS]\n"
      "Pen down at (X1, Y1), N moves in a straight line to (X2, Y2), pen up there.\n"
      "  --steps N      moves, 1 to 10000 (default 10)\n"
      "  --interval MS  pause before each move and before the pen-up (default 20)\n";
  ParsedArgs args;
  uint32_t timeoutMs = 0;
  const int parsed = parse(argc, argv, "drag", {{"--steps", true}, {"--interval", true}}, 4,
                           usage, &args, &timeoutMs);
  if (parsed >= 0) return parsed;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!point(args, 0, "drag", &x1, &y1) || !point(args, 2, "drag", &x2, &y2)) return EXIT_USAGE;
  int64_t steps = 0, interval = 0;
  std::string error;
  // A missing option takes its default, 10 steps or 20 ms. The lower limit of 1 step also keeps
  // the divisions by steps below from dividing by zero.
  if (!OptionNumber(args, "--steps", 1, 10000, 10, &steps, &error) ||
      !OptionNumber(args, "--interval", 0, 60000, 20, &interval, &error)) {
    PrintCommandError("drag", error);
    return EXIT_USAGE;
  }
  DeviceSession session;
  if (!OpenDeviceSession(session, "drag", timeoutMs)) return EXIT_FAILED;
  session.link.sendPacket(makePenPacket(CMD_MOUSE_DOWN, LEFT_BUTTON_FLAG, PackDevicePoint(x1, y1)));
  // Counts from 1 because the pen-down already marked the start; the last pass, i == steps, lands
  // exactly on (x2, y2). A broken link ends the loop early rather than sleeping through up to
  // 10000 pauses.
  for (int64_t i = 1; i <= steps && !session.link.broken; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    // Multiplies before dividing, so rounding doesn't add up from move to move. From 10 to 21 in 4
    // steps gives 12, 15, 18 and 21; backwards, from 21 to 10, division rounds toward zero and
    // gives 19, 16, 13 and 10.
    const int64_t x = x1 + (static_cast<int64_t>(x2) - x1) * i / steps;
    const int64_t y = y1 + (static_cast<int64_t>(y2) - y1) * i / steps;
    session.link.sendPacket(makePenPacket(CMD_MOUSE_MOVE, LEFT_BUTTON_FLAG,
                                      PackDevicePoint(static_cast<int32_t>(x),
                                                      static_cast<int32_t>(y))));
  }
  // One more pause than there are moves: the defaults make 11 pauses of 20 ms, so a drag takes at
  // least 220 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(interval));
  session.link.sendPacket(makePenPacket(CMD_MOUSE_UP, 0, PackDevicePoint(x2, y2)));
  return CloseDeviceSession(session, SessionBroken(session) ? EXIT_FAILED : 0);
}

int RunKeyCommand(int argc, char** argv) {
  const char* usage =
      "usage: kestrane-cli key VK [--timeout MS]\n"
      "Press and release virtual key VK (decimal or 0x hex, 1 to 254). The hardware\n"
      "button keys 0x86 and 0xC0 to 0xC6 go with the Windows key, as the viewer sends them.\n";
  ParsedArgs args;
  uint32_t timeoutMs = 0;
  const int parsed = parse(argc, argv, "key", {}, 1, usage, &args, &timeoutMs);
  if (parsed >= 0) return parsed;
  int64_t key = 0;
  std::string error;
  // The limits also make the later cast to uint32_t lossless.
  if (!PositionalNumber(args, 0, "VK", 1, 254, &key, &error)) {
    PrintCommandError("key", error);
    return EXIT_USAGE;
  }
  DeviceSession session;
  if (!OpenDeviceSession(session, "key", timeoutMs)) return EXIT_FAILED;
  CommandPacket packets[2];
  // The press goes out completely before the release. packets is filled anew for each, and count
  // tells how many of its two entries to send.
  for (bool down : {true, false}) {
    const int32_t count = buildKeyPackets(down, static_cast<uint32_t>(key),
                                          down ? KEY_DOWN_LPARAM : KEY_UP_LPARAM, packets);
    for (int32_t i = 0; i < count; ++i) session.link.sendPacket(packets[i]);
  }
  return CloseDeviceSession(session, SessionBroken(session) ? EXIT_FAILED : 0);
}
