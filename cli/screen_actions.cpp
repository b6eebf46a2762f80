// screenshot, expect, wait-still and watch: the handheld's screen as a
// picture, compared with a reference, waited on, or watched frame by frame.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/actions.h"
#include "cli/cli_args.h"
#include "cli/direct_channel.h"
#include "cli/image_search.h"
#include "cli/screen_image.h"
#include "cli/tracked_channel.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, rounded down, on the steady clock: setting the system's time neither
// shortens nor stretches a time-out.
int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Zero or less returns at once, which is how --interval 0 asks for frames without a pause.
void sleepMs(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The extension of a path's last part, in lower case; "" for none.
std::string extensionOf(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  // A dot before the last slash belongs to a directory: "shots.v2/home" has no extension, while
  // "shots.v2/home.PNG" gives ".png".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot);
  // tolower is undefined for negative values, which a plain char may hold for bytes outside ASCII;
  // hence the cast.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// Turns down an unsupported extension before any picture is fetched. A path with no extension
// passes, and so does "-".
bool checkScreenshot(Action* action, std::string* error) {
  action->path = action->args.positional[0];
  const std::string extension = extensionOf(action->path);
  if (action->path != "-" && !extension.empty() && extension != ".png" && extension != ".bmp") {
    *error = "cannot write " + action->path + ": the picture is saved as .png or .bmp";
    return false;
  }
  action->mode = action->args.flags.count("--low") != 0 ? ColorMode::Low : ColorMode::High;
  return true;
}

int32_t runScreenshot(const Action& action, DeviceChannel* channel) {
  std::vector<uint8_t> screen;
  const int32_t status = channel->fetchScreen(action.mode, &screen);
  if (status != 0) return status;
  std::string error;
  // The bytes are converted with the same mode they were fetched in; the two must stay in step, as
  // the mode decides how the pixels are read.
  if (WriteImage(action.path, ScreenCopyToRgb(screen.data(), action.mode), &error) != 0) {
    PrintActionError(action, error);
    return EXIT_FAILED;
  }
  return 0;
}

}  // namespace

// Writes region only on success; after false it is unchanged and error says why.
bool ParseScreenRegion(const std::string& text, ScreenRegion* region, std::string* error) {
  int64_t values[4] = {};
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = text.find(',', start);
    const bool last = i == 3;
    // A comma must follow each of the first three numbers and none the fourth: "1,2,3" fails at
    // the third number and "1,2,3,4,5" at the fourth. This test comes first, so comma - start is
    // worked out only when a comma was found.
    if (last != (comma == std::string::npos) ||
        !ParseWholeNumber(text.substr(start, last ? std::string::npos : comma - start), 0, 320,
                          &values[i])) {
      *error = "--region must be X,Y,W,H in device pixels (got '" + text + "')";
      return false;
    }
    start = comma + 1;
  }
  // No number is above 320 here, so the sums cannot overflow. The right and bottom edges are
  // exclusive: X 200 with W 40 ends at 240 and fits, W 41 does not.
  if (values[2] < 1 || values[3] < 1 || values[0] + values[2] > SCREEN_WIDTH ||
      values[1] + values[3] > SCREEN_HEIGHT) {
    *error = "--region " + text + " is not a non-empty part of the 240 x 320 screen";
    return false;
  }
  *region = ScreenRegion{static_cast<int32_t>(values[0]), static_cast<int32_t>(values[1]),
                         static_cast<int32_t>(values[2]), static_cast<int32_t>(values[3])};
  return true;
}

// Without --region, action->region keeps the value it already had. The picture is read here,
// during the check, so a bad file is reported before the run begins; it also sets checkFailure,
// which a malformed region does not.
bool CheckPictureArguments(Action* action, std::string* error) {
  action->mode = action->args.flags.count("--low") != 0 ? ColorMode::Low : ColorMode::High;
  const auto region = action->args.values.find("--region");
  if (region != action->args.values.end() &&
      !ParseScreenRegion(region->second, &action->region, error)) {
    return false;
  }
  action->path = action->args.positional[0];
  if (!ReadPng(action->path, &action->reference, error)) {
    action->checkFailure = EXIT_FAILED;
    return false;
  }
  return true;
}

namespace {

bool checkExpect(Action* action, std::string* error) {
  int64_t maxDiff = 0, timeout = 0, tolerance = 0;
  if (!OptionNumber(action->args, "--max-diff", 0, SCREEN_WIDTH * SCREEN_HEIGHT, 0, &maxDiff, error) ||
      !OptionNumber(action->args, "--timeout", 0, 86400000, 10000, &timeout, error) ||
      !OptionNumber(action->args, "--tolerance", 0, 255, 0, &tolerance, error)) {
    return false;
  }
  // runExpect reads these by position, so the order here and there must change together.
  action->numbers = {maxDiff, timeout, tolerance};
  if (!CheckPictureArguments(action, error)) return false;
  const RgbImage& r = action->reference;
  // A 240 x 320 picture goes with any region; a smaller one must have exactly the region's size.
  // With --region 10,20,100,50 a 100 x 50 picture passes and a 100 x 60 one does not.
  const bool wholeScreen = r.width == SCREEN_WIDTH && r.height == SCREEN_HEIGHT;
  if (!wholeScreen && (r.width != action->region.width || r.height != action->region.height)) {
    *error = action->path + " is " + std::to_string(r.width) + " x " + std::to_string(r.height) +
             ": it must be the whole screen (240 x 320) or the region's size";
    return false;
  }
  return true;
}

// "home.png" gives "home.last.png", and so does plain "home", as an empty extension cuts nothing
// off. The reference itself is not overwritten.
std::string besideReference(const std::string& path) {
  return path.substr(0, path.size() - extensionOf(path).size()) + ".last.png";
}

// Fetches and compares once, then polls and fetches again only after a poll reports a change. A
// channel error ends the wait with its own status; only a time-out writes the last screen and
// returns EXIT_FAILED.
int32_t runExpect(const Action& action, DeviceChannel* channel) {
  const int64_t maxDiff = action.numbers[0], timeout = action.numbers[1];
  const int32_t tolerance = static_cast<int32_t>(action.numbers[2]);
  // --not waits for the match to end: a screen that moved on.
  const bool untilGone = action.args.flags.count("--not") != 0;
  const Clock::time_point start = Clock::now();
  std::vector<uint8_t> screen;
  RgbImage last;
  int64_t differing = 0;
  // True at the start, so one comparison is made even with --timeout 0, and last and differing are
  // filled before the time-out report uses them.
  bool compare = true;
  for (;;) {
    if (compare) {
      const int32_t status = channel->fetchScreen(action.mode, &screen);
      if (status != 0) return status;
      last = ScreenCopyToRgb(screen.data(), action.mode);
      differing = CountDifferingPixels(last, action.reference, action.region, tolerance);
      // Without --not this returns once the difference is within the limit, with --not once it is
      // beyond it. With --max-diff 5 and 3 pixels differing, a plain expect succeeds here and
      // --not goes on waiting.
      if ((differing <= maxDiff) != untilGone) return 0;
      compare = false;
    }
    // Tested after the comparison, so a match found on the last pass still counts.
    const int64_t left = timeout - msSince(start);
    if (left <= 0) break;
    const int64_t wait = channel->pollWaitMs();
    // Never sleeps past the deadline: with 30 ms left and a poll wait of 200 it sleeps 30, polls
    // once more, and compares again if that poll saw a change.
    sleepMs(left < wait ? left : wait);
    bool changed = false;
    uint32_t replyBytes = 0;
    const int32_t status = channel->pollFrame(action.mode, &changed, &replyBytes);
    if (status != 0) return status;
    // With no change the last comparison still holds, so the next pass skips the fetch and the
    // pixel count.
    compare = changed;
  }
  const std::string lastPath = besideReference(action.path);
  std::string error;
  // A failed save does not hide the mismatch: its error takes the place of the saved path in the
  // message.
  const bool saved = WriteImage(lastPath, last, &error) == 0;
  const std::string what = untilGone ? "the screen still matched " + action.path + " after "
                                     : "no match for " + action.path + " within ";
  PrintActionError(action, what + std::to_string(timeout) + " ms: " + std::to_string(differing) +
                               " of " + std::to_string(action.region.width * action.region.height) +
                               " pixels differ (at most " + std::to_string(maxDiff) + " may)" +
                               (saved ? "; the last screen is in " + lastPath : "; " + error));
  return EXIT_FAILED;
}

bool checkWaitStill(Action* action, std::string* error) {
  int64_t still = 0, timeout = 0;
  if (!OptionNumber(action->args, "--ms", 1, 600000, 500, &still, error) ||
      !OptionNumber(action->args, "--timeout", 0, 86400000, 10000, &timeout, error)) {
    return false;
  }
  // Equal values are allowed, because runWaitStill tests for stillness before it tests the
  // time-out.
  if (still > timeout) {
    *error = "the screen can never stay still for --ms " + std::to_string(still) +
             " within --timeout " + std::to_string(timeout);
    return false;
  }
  action->numbers = {still, timeout};
  return true;
}

// The still time counts from the later of the start and the last reported change. With --ms 500
// and a last change at 1200 ms, it succeeds at the first poll that ends at 1700 ms or later.
int32_t runWaitStill(const Action& action, DeviceChannel* channel) {
  const int64_t still = action.numbers[0], timeout = action.numbers[1];
  const Clock::time_point start = Clock::now();
  Clock::time_point lastChange = start;
  for (;;) {
    sleepMs(channel->pollWaitMs());
    bool changed = false;
    uint32_t replyBytes = 0;
    const int32_t status = channel->pollFrame(ColorMode::High, &changed, &replyBytes);
    if (status != 0) return status;
    // Dated when the reply is in, not when the poll began, so a slow reply lengthens the wait
    // rather than cutting the still time short.
    if (changed) lastChange = Clock::now();
    // This must stay ahead of the time-out test: with --ms 500 --timeout 500 and no change, both
    // become true on the same pass and the result should be success.
    if (msSince(lastChange) >= still) return 0;
    if (msSince(start) >= timeout) {
      PrintActionError(action, "the screen was still changing after " + std::to_string(timeout) +
                                   " ms (it must stay still for " + std::to_string(still) + " ms)");
      return EXIT_FAILED;
    }
  }
}

bool checkWatch(Action* action, std::string* error) {
  int64_t frames = 0, interval = 0;
  if (!OptionNumber(action->args, "--frames", 1, 1000000, 10, &frames, error) ||
      !OptionNumber(action->args, "--interval", 0, 60000, 200, &interval, error)) {
    return false;
  }
  // At least one frame is required above, so the averages in runWatch never divide by zero.
  action->numbers = {frames, interval};
  action->mode = action->args.flags.count("--low") != 0 ? ColorMode::Low : ColorMode::High;
  return true;
}

// The outcome is tested before the lengths, and the lengths tell apart the replies that were
// neither applied nor bad: over the limit, shorter than a header, or simply unchanged.
void printFrame(int64_t number, const FetchedFrame& frame) {
  const FrameUpdateHeader& r = frame.result.rect;
  const long long n = static_cast<long long>(number);
  // An applied frame may still carry a decode error; the line then says so after the figures.
  if (frame.result.outcome == FRAME_APPLIED) {
    std::printf("frame %lld: (%d,%d)-(%d,%d) %u bytes, decode %.3f ms%s\n", n, r.left, r.top,
                r.right, r.bottom, frame.bodyLength, frame.decodeMs,
                frame.result.decodeResult == 0 ? "" : " (payload did not decode whole)");
  } else if (frame.result.outcome == FRAME_BAD_RECTANGLE) {
    std::printf("frame %lld: bad rectangle (%d,%d)-(%d,%d), %u bytes ignored\n", n, r.left, r.top,
                r.right, r.bottom, frame.bodyLength);
  } else if (frame.announcedLength > RECEIVE_LIMIT) {
    std::printf("frame %lld: no usable reply (%u bytes, over %u: dropped)\n", n,
                frame.announcedLength, RECEIVE_LIMIT);
  } else if (frame.announcedLength < FRAME_UPDATE_HEADER_SIZE) {
    std::printf("frame %lld: a reply of %u bytes, shorter than a frame header (ignored)\n", n,
                frame.announcedLength);
  } else {
    std::printf("frame %lld: unchanged, %u bytes\n", n, frame.bodyLength);
  }
}

int32_t runWatch(const Action& action, DeviceChannel* channel) {
  const int64_t frames = action.numbers[0], interval = action.numbers[1];
  // The rectangle and decode time come only from a DirectChannel. For another kind of channel the
  // cast gives null, each line shows just changed or unchanged with the bytes, and the decode
  // average stays 0.
  const DirectChannel* direct = dynamic_cast<const DirectChannel*>(DeviceBehind(channel));
  uint64_t bytes = 0;
  double decodeMs = 0;
  const Clock::time_point start = Clock::now();
  for (int64_t n = 1; n <= frames; ++n) {
    // The pause goes between requests, so the default 10 frames have 9 pauses.
    if (n > 1) sleepMs(interval);
    bool changed = false;
    uint32_t replyBytes = 0;
    const int32_t status = channel->pollFrame(action.mode, &changed, &replyBytes);
    if (status != 0) return status;
    if (direct != nullptr) {
      printFrame(n, direct->lastFrame());
      decodeMs += direct->lastFrame().decodeMs;
    } else {
      std::printf("frame %lld: %s, %u bytes\n", static_cast<long long>(n),
                  changed ? "changed" : "unchanged", replyBytes);
    }
    // Into a pipe or file stdout is usually buffered in blocks; the flush lets a reader see each
    // frame as it comes.
    std::fflush(stdout);
    bytes += replyBytes;
  }
  // The pauses are part of this time, so the interval caps the rate: 10 frames with 9 pauses of
  // 200 ms take at least 1.8 s, which is at most about 5.6 frames per second.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%lld frames in %.2f s: %.2f frames per second, %.0f bytes per frame, "
              "decode %.3f ms per frame\n",
              static_cast<long long>(frames), seconds, seconds > 0 ? frames / seconds : 0.0,
              static_cast<double>(bytes) / frames, decodeMs / frames);
  return 0;
}

}  // namespace

// The one required argument is what lets checkScreenshot read positional[0] without testing for
// it.
const ActionKind SCREENSHOT_ACTION = {
    "screenshot", 1, {{"--low", false}},
    "usage: kestrane-cli screenshot [--low] OUT\n"
    "Saves the handheld's screen, 240 x 320, as PNG, or as a 24-bit BMP when OUT\n"
    "ends in .bmp; OUT - writes the PNG to standard output. Frames are requested\n"
    "until one comes back unchanged, so the picture is the whole screen.\n"
    "  --low               the 16-colour picture instead of the 16-bit one\n",
    "screenshot [--low] OUT|-     save the screen (PNG, or BMP by extension)",
    checkScreenshot, runScreenshot};

// Options marked true take a value and are looked up among the values; those marked false are only
// counted as flags. An option must be listed here as well as read in checkExpect or
// CheckPictureArguments.
const ActionKind EXPECT_ACTION = {
    "expect", 1,
    {{"--region", true}, {"--max-diff", true}, {"--timeout", true}, {"--tolerance", true},
     {"--not", false}, {"--low", false}},
    "usage: kestrane-cli expect IMAGE.png [--region X,Y,W,H] [--max-diff N] [--tolerance N]\n"
    "                       [--not] [--low] [--timeout MS]\n"
    "Waits until the screen (or the region) matches the picture: a whole-screen\n"
    "PNG, or one of the region's size. On a time-out it fails and saves the last\n"
    "screen beside the picture as IMAGE.last.png.\n"
    "  --region X,Y,W,H    compare only this part of the screen\n"
    "  --max-diff N        how many pixels may differ (default 0)\n"
    "  --tolerance N       how far a pixel may be off in each of red, green and\n"
    "                      blue and still count as the same, 0 to 255 (default 0)\n"
    "  --not               wait until the screen no longer matches instead\n"
    "  --low               compare the 16-colour screen instead of the 16-bit one\n"
    "  --timeout MS        how long to wait for the match (default 10000)\n",
    "expect IMAGE [--region ...]  wait until the screen matches a picture",
    checkExpect, runExpect};

// The range and defaults in this text repeat the numbers passed to OptionNumber in checkWaitStill;
// change both together.
const ActionKind WAIT_STILL_ACTION = {
    "wait-still", 0, {{"--ms", true}, {"--timeout", true}},
    "usage: kestrane-cli wait-still [--ms N] [--timeout MS]\n"
    "Waits until the screen has not changed for N ms.\n"
    "  --ms N              how long it must stay still, 1 to 600000 (default 500)\n"
    "  --timeout MS        how long to wait for that (default 10000)\n",
    "wait-still [--ms N]          wait until the screen stops changing",
    checkWaitStill, runWaitStill};

// The limits and defaults here are likewise those of checkWatch.
const ActionKind WATCH_ACTION = {
    "watch", 0, {{"--low", false}, {"--frames", true}, {"--interval", true}},
    "usage: kestrane-cli watch [--low] [--frames N] [--interval MS]\n"
    "Requests frames and prints a line per frame (changed rectangle, reply bytes,\n"
    "decode time), then frames per second and bytes per frame.\n"
    "  --low               16-colour frames instead of 16-bit ones\n"
    "  --frames N          frames to request, 1 to 1000000 (default 10)\n"
    "  --interval MS       pause between requests, 0 to 60000 (default 200, the viewer's)\n",
    "watch [--low] [--frames N]   request frames and report each",
    checkWatch, runWatch};
