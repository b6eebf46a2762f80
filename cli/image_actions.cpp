// find and tap-image: where a picture stands on the handheld's screen, and a
// tap on its centre.
#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/actions.h"
#include "cli/cli_args.h"
#include "cli/image_search.h"
#include "cli/screen_image.h"
#include "protocol/command_packet.h"
#include "viewer/core/input_forwarding.h"

namespace {

using Clock = std::chrono::steady_clock;

// As expect: often enough to notice the picture soon, not so often as to load the handheld.
constexpr int64_t POLL_MS = 50;

// Leaves action->numbers as {tolerance, timeout}, the order in which locate reads them back by
// index. The picture and the region are compared only after CheckPictureArguments, since both are
// read from the action it has checked.
bool checkFind(Action* action, std::string* error) {
  int64_t tolerance = 0, timeout = 0;
  if (!OptionNumber(action->args, "--tolerance", 0, 255, 0, &tolerance, error) ||
      !OptionNumber(action->args, "--timeout", 0, 86400000, 0, &timeout, error)) {
    return false;
  }
  action->numbers = {tolerance, timeout};
  if (!CheckPictureArguments(action, error)) return false;
  const RgbImage& picture = action->reference;
  // FindImage returns false for a picture larger than its region, so without this test a find with
  // --timeout would wait out the whole time for a match that cannot come. A picture of exactly the
  // region's size passes and has one place to be tried.
  if (picture.width > action->region.width || picture.height > action->region.height) {
    *error = action->path + " is " + std::to_string(picture.width) + " x " +
             std::to_string(picture.height) + ": larger than the " +
             std::to_string(action->region.width) + " x " + std::to_string(action->region.height) +
             " it is looked for in";
    return false;
  }
  return true;
}

// Looks for the picture until it is there or --timeout has passed (at once,
// by default); a new look only when the screen changed. 0 with its centre,
// EXIT_FAILED (said) when it is not there, or the channel's exit status.
int32_t locate(const Action& action, DeviceChannel* channel, int32_t* x, int32_t* y) {
  // checkFind has limited the tolerance to 0 to 255, so the cast loses nothing.
  const int32_t tolerance = static_cast<int32_t>(action.numbers[0]);
  const int64_t timeout = action.numbers[1];
  // The clock starts before the first fetch, so the time spent fetching and searching counts
  // towards --timeout.
  const Clock::time_point start = Clock::now();
  std::vector<uint8_t> screen;
  // `look` starts true so that the first pass fetches without asking for changes; after that
  // pollFrame sets it for the next pass.
  for (bool look = true;;) {
    if (look) {
      const int32_t status = channel->fetchScreen(action.mode, &screen);
      if (status != 0) return status;
      const RgbImage shown = ScreenCopyToRgb(screen.data(), action.mode);
      // FindImage gives the top-left corner, and half the picture's size is added to reach the
      // centre. A 24 x 17 picture found at (100, 50) gives (112, 58), the odd height being rounded
      // down.
      if (FindImage(shown, action.reference, action.region, tolerance, x, y)) {
        *x += action.reference.width / 2;
        *y += action.reference.height / 2;
        return 0;
      }
    }
    // With the default timeout of 0 this is never above zero, so the loop ends after one look.
    const int64_t left =
        timeout - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (left <= 0) break;
    // The last sleep is cut to the time left: with a timeout of 120 and 100 ms gone it sleeps 20
    // ms, not 50. The poll after it still allows one final look when the screen changed in that
    // time.
    std::this_thread::sleep_for(std::chrono::milliseconds(left < POLL_MS ? left : POLL_MS));
    uint32_t replyBytes = 0;
    // When nothing changed, `look` comes back false and the next pass skips the fetch and the
    // search and goes straight to the time check.
    const int32_t status = channel->pollFrame(action.mode, &look, &replyBytes);
    if (status != 0) return status;
  }
  // The region is named in the message only when it is smaller than the screen, and the waiting
  // time only when there was one.
  const ScreenRegion& r = action.region;
  const bool whole = r.width == SCREEN_WIDTH && r.height == SCREEN_HEIGHT;
  PrintActionError(action, action.path + " is not on the screen" +
                               (whole ? std::string()
                                      : " in " + std::to_string(r.width) + " x " +
                                            std::to_string(r.height) + " at (" +
                                            std::to_string(r.x) + ", " + std::to_string(r.y) + ")") +
                               (timeout > 0 ? " after " + std::to_string(timeout) + " ms" : ""));
  return EXIT_FAILED;
}

// Standard output carries the two numbers and nothing else, and nothing at all on failure, so a
// script can read it directly. The flush hands the line over at once even when the output is a
// pipe, which stdio buffers in blocks.
int32_t runFind(const Action& action, DeviceChannel* channel) {
  int32_t x = 0, y = 0;
  const int32_t status = locate(action, channel, &x, &y);
  if (status != 0) return status;
  std::printf("%d %d\n", x, y);
  std::fflush(stdout);
  return 0;
}

// Sends nothing until locate has succeeded. Pen-down and pen-up use the same packed point, so the
// handheld sees a tap and not a stroke.
int32_t runTapImage(const Action& action, DeviceChannel* channel) {
  int32_t x = 0, y = 0;
  int32_t status = locate(action, channel, &x, &y);
  if (status != 0) return status;
  const uint32_t point = PackDevicePoint(x, y);
  status = channel->sendPacket(makePenPacket(CMD_MOUSE_DOWN, LEFT_BUTTON_HELD, point));
  // A failed pen-down ends the action with the channel's status, and no pen-up follows it.
  if (status != 0) return status;
  return channel->sendPacket(makePenPacket(CMD_MOUSE_UP, NOTHING_HELD, point));
}

// True marks an option that is followed by a value; --low stands alone. The list must stay above
// the two ActionKinds built from it, because objects in one source file are initialised in the
// order of their definitions.
const std::vector<OptionSpec> FIND_OPTIONS = {
    {"--region", true}, {"--tolerance", true}, {"--timeout", true}, {"--low", false}};

// A macro and not a constant, because it is joined to the usage text as adjacent string literals.
// The ranges and defaults are written by hand and have to follow those in checkFind.
#define FIND_OPTION_HELP                                                                  \
  "  --region X,Y,W,H    look only in this part of the screen\n"                           \
  "  --tolerance N       how far a pixel may be off in each of red, green and blue,\n"     \
  "                      0 to 255 (default 0: exactly)\n"                                  \
  "  --timeout MS        wait up to MS for the picture to appear (default 0: look once)\n" \
  "  --low               look on the 16-colour screen instead of the 16-bit one\n"

}  // namespace

// The 1 is the number of positional arguments, here the picture's path.
const ActionKind FIND_ACTION = {
    "find", 1, FIND_OPTIONS,
    "usage: kestrane-cli find IMAGE.png [--region X,Y,W,H] [--tolerance N] [--timeout MS] [--low]\n"
    "Prints where the picture is on the screen: X Y, the device point of its\n"
    "centre, for the first place row by row. Fails (exit 1) when it is not there.\n" FIND_OPTION_HELP,
    "find IMAGE [--tolerance N]   print where a picture is on the screen",
    checkFind, runFind};

// Shares checkFind with find, so locate meets the same layout of numbers whichever action calls
// it.
const ActionKind TAP_IMAGE_ACTION = {
    "tap-image", 1, FIND_OPTIONS,
    "usage: kestrane-cli tap-image IMAGE.png [--region X,Y,W,H] [--tolerance N] [--timeout MS] [--low]\n"
    "Taps the centre of the picture where find finds it; fails (exit 1), sending\n"
    "nothing, when it is not on the screen.\n" FIND_OPTION_HELP,
    "tap-image IMAGE              tap where a picture is on the screen",
    checkFind, runTapImage};
