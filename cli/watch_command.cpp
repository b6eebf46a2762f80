// kestrane-cli watch: frame requests at an interval, one line per frame and a
// summary, to see what the link carries.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/device_session.h"
#include "cli/frame_fetch.h"

namespace {

const char* const USAGE =
    "usage: kestrane-cli watch [--low] [--frames N] [--interval MS] [--timeout MS]\n"
    "Requests frames and prints a line per frame (changed rectangle, reply bytes,\n"
    "decode time), then frames per second and bytes per frame.\n"
    "  --low          16-colour frames instead of 16-bit ones\n"
    "  --frames N     frames to request, 1 to 1000000 (default 10)\n"
    "  --interval MS  pause between requests, 0 to 60000 (default 200, the viewer's)\n";

// One line per frame, chosen by outcome. An applied frame whose payload decoded only in part is
// still listed as applied, with a note at the end.
void printFrame(int64_t number, const FetchedFrame& frame) {
  const FrameUpdateHeader& r = frame.result.rect;
  switch (frame.result.outcome) {
    case FRAME_APPLIED:
      std::printf("frame %lld: (%d,%d)-(%d,%d) %u bytes, decode %.3f ms%s\n",
                  static_cast<long long>(number), r.left, r.top, r.right, r.bottom,
                  frame.bodyLength, frame.decodeMs,
                  frame.result.decodeResult == 0 ? "" : " (payload did not decode whole)");
      break;
    case FRAME_BAD_RECTANGLE:
      std::printf("frame %lld: bad rectangle (%d,%d)-(%d,%d), %u bytes ignored\n",
                  static_cast<long long>(number), r.left, r.top, r.right, r.bottom,
                  frame.bodyLength);
      break;
    // The other outcomes share this branch, and the body length separates them: 0 means no reply
    // could be used, more means a reply that changed nothing.
    default:
      if (frame.bodyLength == 0) {
        std::printf("frame %lld: no usable reply (over %u bytes, dropped)\n",
                    static_cast<long long>(number), RECEIVE_LIMIT);
      } else {
        std::printf("frame %lld: unchanged, %u bytes\n", static_cast<long long>(number),
                    frame.bodyLength);
      }
  }
}

struct Totals {
  int64_t frames = 0;
  uint64_t bytes = 0;
  double decodeMs = 0;
};

}  // namespace

int RunWatchCommand(int argc, char** argv) {
  ParsedArgs args;
  std::string error;
  if (!ParseArgs(argc, argv,
                 {{"--low", false}, {"--frames", true}, {"--interval", true}, TIMEOUT_OPTION},
                 &args, &error)) {
    PrintCommandError("watch", error + " (try --help)");
    return EXIT_USAGE;
  }
  // Comes before the positional and number checks, so --help still works beside a bad count.
  if (args.help) {
    std::printf("%s%s", USAGE, TIMEOUT_HELP);
    return 0;
  }
  int64_t frames = 0, interval = 0;
  uint32_t timeoutMs = 0;
  if (!args.positional.empty()) {
    PrintCommandError("watch", "unexpected argument '" + args.positional[0] + "' (try --help)");
    return EXIT_USAGE;
  }
  if (!OptionNumber(args, "--frames", 1, 1000000, 10, &frames, &error) ||
      !OptionNumber(args, "--interval", 0, 60000, 200, &interval, &error)) {
    PrintCommandError("watch", error);
    return EXIT_USAGE;
  }
  if (!ConnectTimeout(args, "watch", &timeoutMs)) return EXIT_USAGE;
  const ColorMode mode = args.flags.count("--low") != 0 ? ColorMode::Low : ColorMode::High;
  // Made before the session is opened: a failure here has nothing to undo, while each exit after
  // it must release the mirror.
  FrameMirror mirror;
  if (CreateFrameMirror(&mirror) != 1) {
    PrintCommandError("watch", "out of memory");
    return EXIT_FAILED;
  }
  DeviceSession session;
  if (!OpenDeviceSession(session, "watch", timeoutMs)) {
    ReleaseFrameMirror(&mirror);
    return EXIT_FAILED;
  }
  Totals totals;
  // The clock starts once the session is open, so connecting does not lower the frame rate. A
  // steady clock also ignores changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  for (int64_t n = 1; n <= frames; ++n) {
    // The pause comes on top of the fetch time and is skipped before the first frame. Ten frames
    // at 200 ms hold nine pauses, 1.8 s, so the rate stays below 5.6 frames per second however
    // fast the link is.
    if (n > 1) std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    const FetchedFrame frame = FetchFrame(mirror, session.link, mode);
    // Checked before printing and counting, so a fetch that broke the session leaves totals.frames
    // short of the number asked for, which the summary tests.
    if (SessionBroken(session)) break;
    printFrame(n, frame);
    // Piped output is usually block buffered; flushing shows each line as its frame arrives.
    std::fflush(stdout);
    ++totals.frames;
    totals.bytes += frame.bodyLength;
    totals.decodeMs += frame.decodeMs;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int status = EXIT_FAILED;
  // Only a complete run gets a summary and status 0. As --frames is at least 1, the divisions by
  // totals.frames never meet a zero here.
  if (totals.frames == frames) {
    std::printf("%lld frames in %.2f s: %.2f frames per second, %.0f bytes per frame, "
                "decode %.3f ms per frame\n",
                static_cast<long long>(totals.frames), seconds,
                seconds > 0 ? totals.frames / seconds : 0.0,
                static_cast<double>(totals.bytes) / totals.frames,
                totals.decodeMs / totals.frames);
    status = 0;
  }
  // Takes the status so far and returns the one the command exits with, so its result must not be
  // dropped.
  status = CloseDeviceSession(session, status);
  ReleaseFrameMirror(&mirror);
  return status;
}
