// kestrane-cli screenshot: the handheld's screen as a PNG or BMP file.
#include <cstdio>
#include <string>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/device_session.h"
#include "cli/frame_fetch.h"
#include "cli/image_writer.h"
#include "cli/screen_image.h"

namespace {

const char* const USAGE =
    "usage: kestrane-cli screenshot [--low] OUT [--timeout MS]\n"
    "Saves the handheld's screen, 240 x 320, as PNG, or as a 24-bit BMP when OUT\n"
    "ends in .bmp.\n"
    "  --low          ask for the 16-colour picture instead of the 16-bit one\n";

}  // namespace

int RunScreenshotCommand(int argc, char** argv) {
  ParsedArgs args;
  std::string error;
  if (!ParseArgs(argc, argv, {{"--low", false}, TIMEOUT_OPTION}, &args, &error)) {
    PrintCommandError("screenshot", error + " (try --help)");
    return EXIT_USAGE;
  }
  // Checked before the count of arguments, so that --help works without an OUT.
  if (args.help) {
    std::printf("%s%s", USAGE, TIMEOUT_HELP);
    return 0;
  }
  if (args.positional.size() != 1) {
    PrintCommandError("screenshot", "expected one output file (try --help)");
    return EXIT_USAGE;
  }
  uint32_t timeoutMs = 0;
  if (!ConnectTimeout(args, "screenshot", &timeoutMs)) return EXIT_USAGE;
  const ColorMode mode = args.flags.count("--low") != 0 ? ColorMode::Low : ColorMode::High;
  // Once created, the mirror has to be released on each way out, including the return for a
  // session that did not open.
  FrameMirror mirror;
  if (CreateFrameMirror(&mirror) != 1) {
    PrintCommandError("screenshot", "out of memory");
    return EXIT_FAILED;
  }
  DeviceSession session;
  if (!OpenDeviceSession(session, "screenshot", timeoutMs)) {
    ReleaseFrameMirror(&mirror);
    return EXIT_FAILED;
  }
  // Failure is assumed until the image has been written; only that branch sets 0.
  int status = EXIT_FAILED;
  if (!FetchWholeScreen(mirror, session.link, mode)) {
    // With a broken session this message is left out, so that a lost link is not reported as a
    // screen that failed to decode. WriteImage runs only after a whole fetch, so a failed one
    // leaves OUT untouched.
    if (!SessionBroken(session)) {
      PrintCommandError("screenshot", "the handheld's screen did not arrive whole (replies over " +
                                          std::to_string(RECEIVE_LIMIT) +
                                          " bytes are dropped, or did not decode)");
    }
  } else if (WriteImage(args.positional[0], ScreenCopyToRgb(mirror.screenCopy, mode), &error) !=
             0) {
    PrintCommandError("screenshot", error);
  } else {
    status = 0;
  }
  // The close takes the status so far and its result becomes the exit status, so the assignment
  // matters even after a successful write.
  status = CloseDeviceSession(session, status);
  ReleaseFrameMirror(&mirror);
  return status;
}
