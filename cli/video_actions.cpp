// video, video start and video stop: the screen filmed as H.264 in MP4,
// for a while on its own, or while the actions between start and stop run.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "cli/actions.h"
#include "cli/cli_args.h"
#include "cli/screen_filming.h"
#include "cli/tracked_channel.h"

namespace {

const char* const VIDEO_OPTIONS_HELP =
    "  --scale 1|2         240 x 320 or 480 x 640 pixels (default 1)\n"
    "  --pen               draw the pen as a red dot while it is down\n"
    "  --lossless          keep every pixel (H.264 4:4:4 at quantiser 0: larger, and\n"
    "                      not every player knows it; browsers do not)\n";

// numbers: {scale, seconds (0: until interrupted)}; flags: pen, lossless.
bool checkFilmOptions(Action* action, std::string* error) {
  // Both film kinds use this check, but only `video` accepts --seconds, so for `video start` it
  // comes out as the default 0. That 0 lies outside the range 1 to 86400, so it can only mean the
  // option was not given.
  int64_t scale = 0, seconds = 0;
  if (!OptionNumber(action->args, "--scale", 1, 2, 1, &scale, error) ||
      !OptionNumber(action->args, "--seconds", 1, 86400, 0, &seconds, error)) {
    return false;
  }
  // Later steps read these by position: filmSettings takes numbers[0], runVideo numbers[1]. Keep
  // the order.
  action->numbers = {scale, seconds};
  action->path = action->args.positional[0];
  if (action->path == "-") {
    // Finishing an MP4 goes back to its start: it needs a file that can be sought in.
    *error = "a film goes to a file, not to standard output";
    return false;
  }
  return true;
}

// Runs after checkFilmOptions, which has limited the scale to 1 or 2, so the narrowing cast loses
// nothing.
VideoSettings filmSettings(const Action& action) {
  VideoSettings settings;
  settings.scale = static_cast<int32_t>(action.numbers[0]);
  settings.showPen = action.args.flags.count("--pen") != 0;
  settings.lossless = action.args.flags.count("--lossless") != 0;
  return settings;
}

// The cast looks at the channel behind whatever wraps it and gives null for a kind that cannot
// film. The error is printed here, so callers just return EXIT_FAILED.
FilmedChannel* filmedChannel(const Action& action, DeviceChannel* channel) {
  FilmedChannel* filmed = dynamic_cast<FilmedChannel*>(DeviceBehind(channel));
  if (filmed == nullptr) PrintActionError(action, "this channel cannot be filmed");
  return filmed;
}

int32_t runVideo(const Action& action, DeviceChannel* channel) {
  FilmedChannel* filmed = filmedChannel(action, channel);
  if (filmed == nullptr) return EXIT_FAILED;
  const int64_t seconds = action.numbers[1];
  // A non-zero status goes back unchanged, with no wait and no stopFilm.
  const int32_t started = filmed->startFilm(action.path, filmSettings(action), true);
  if (started != 0) return started;
  // Said only to a terminal, so redirected error output stays free of it. The temporary string
  // behind c_str() lives until the whole fprintf call is done.
  if (isatty(STDERR_FILENO)) {
    std::fprintf(stderr, "kestrane-cli: video: filming into %s %s\n", action.path.c_str(),
                 seconds > 0 ? ("for " + std::to_string(seconds) + " s (Ctrl-C ends it sooner)").c_str()
                             : "until Ctrl-C");
  }
  // Seconds become milliseconds, 5 giving 5000; 0 becomes -1, a wait without a time limit.
  filmed->waitForFilmEnd(seconds > 0 ? seconds * 1000 : -1);
  return filmed->stopFilm();
}

// Returns while the film is still running, so that the following actions are filmed.
int32_t runVideoStart(const Action& action, DeviceChannel* channel) {
  FilmedChannel* filmed = filmedChannel(action, channel);
  return filmed == nullptr ? EXIT_FAILED : filmed->startFilm(action.path, filmSettings(action), false);
}

// Nothing to check: the action takes no arguments or options, but its ActionKind still names a
// check function.
bool checkVideoStop(Action* action, std::string* error) {
  (void)action;
  (void)error;
  return true;
}

int32_t runVideoStop(const Action& action, DeviceChannel* channel) {
  FilmedChannel* filmed = filmedChannel(action, channel);
  return filmed == nullptr ? EXIT_FAILED : filmed->stopFilm();
}

// Must stay above the ActionKind that keeps its c_str(): objects in one source file are
// initialised in order, so the string exists before its pointer is taken.
const std::string VIDEO_USAGE = std::string(
    "usage: kestrane-cli video OUT.mp4 [--seconds N] [--scale 1|2] [--pen] [--lossless]\n"
    "Films the handheld's screen into OUT.mp4 (H.264) for N seconds, or until\n"
    "Ctrl-C. A frame is stored each time the screen changes, with the time it\n"
    "changed, so a still screen costs nothing.\n"
    "  --seconds N         how long, 1 to 86400 (default: until Ctrl-C)\n") + VIDEO_OPTIONS_HELP;

const std::string VIDEO_START_USAGE = std::string(
    "usage: kestrane-cli video start OUT.mp4 [--scale 1|2] [--pen] [--lossless]\n"
    "Starts filming the screen into OUT.mp4 while the actions after it run, up to\n"
    "'video stop' (or the end of the run, or Ctrl-C, which close the film too).\n") +
    VIDEO_OPTIONS_HELP;

}  // namespace

const ActionKind VIDEO_ACTION = {
    "video", 1,
    {{"--seconds", true}, {"--scale", true}, {"--pen", false}, {"--lossless", false}},
    VIDEO_USAGE.c_str(),
    "video OUT.mp4 [--seconds N]  film the screen (H.264 in MP4)",
    checkFilmOptions, runVideo};

const ActionKind VIDEO_START_ACTION = {
    "video start", 1, {{"--scale", true}, {"--pen", false}, {"--lossless", false}},
    VIDEO_START_USAGE.c_str(),
    "video start OUT.mp4          film the actions up to video stop",
    checkFilmOptions, runVideoStart};

const ActionKind VIDEO_STOP_ACTION = {
    "video stop", 0, {},
    "usage: kestrane-cli video stop\n"
    "Ends the film that 'video start' began and closes its file.\n",
    "video stop                   end the film",
    checkVideoStop, runVideoStop};

// Compares addresses, not names, so an action counts only when its kind is one of these very
// objects. A further filming action has to be added here too.
bool FilmsTheScreen(const std::vector<Action>& actions) {
  for (const Action& action : actions) {
    if (action.kind == &VIDEO_ACTION || action.kind == &VIDEO_START_ACTION ||
        action.kind == &VIDEO_STOP_ACTION) {
      return true;
    }
  }
  return false;
}
