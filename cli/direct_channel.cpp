/*
 * Carries packets and screens over a session held by this process, or hands the work to a gateway
 * channel when settings.via is set. OpenDeviceChannel makes that choice, and open must succeed
 * before the other methods are used. Sending, fetching and polling share one link, one mirror of
 * the screen and one schedule: input and replies are noted in the schedule, from which pollWaitMs
 * derives the next wait. The mirror must match what the agent holds as its previous frame, so both
 * are reset together. Once the link is broken, these calls end with EXIT_LINK_LOST.
 */
#include "cli/direct_channel.h"

#include <chrono>
#include <cstring>
#include <string>

#include "cli/cli_args.h"
#include "cli/gateway/gateway_channel.h"
#include "codec/code_stream.h"
#include "protocol/command_packet.h"

namespace {

// Cut to 32 bits, this wraps after about 49.7 days, so only differences between two values mean
// anything.
uint32_t nowMs() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

// Also runs when open failed partway, as OpenDeviceChannel then drops the channel.
DirectChannel::~DirectChannel() {
  CloseDeviceSession(session_);
  ReleaseFrameMirror(&mirror_);
}

int32_t DirectChannel::open(const SessionSettings& settings) {
  timeoutMs_ = settings.timeoutMs;
  if (CreateFrameMirror(&mirror_) != 1) {
    PrintCommandError(CurrentCommand(), "out of memory");
    return EXIT_FAILED;
  }
  if (!OpenDeviceSession(session_, CurrentCommand(), settings)) return EXIT_FAILED;
  // Set before the schedule starts; it replaces the idle interval with the one expect and
  // wait-still rely on.
  schedule_.idleIntervalMs = STILL_POLL_MS;
  FrameScheduleStart(&schedule_, nowMs());
  return 0;
}

uint32_t DirectChannel::pollWaitMs() {
  const uint32_t wait = FrameScheduleWait(schedule_, nowMs());
  // FRAME_WAIT_NONE is a marker and not a duration, so it is turned into 0: poll now.
  return wait == FRAME_WAIT_NONE ? 0 : wait;
}

int32_t DirectChannel::linkLost() {
  // The loss is printed once for each channel, but the status is returned every time, so later
  // calls still end the run.
  if (!lossReported_) {
    PrintCommandError(CurrentCommand(), "the link to the handheld broke (no answer within " +
                                            std::to_string(timeoutMs_) +
                                            " ms, or the connection closed)");
    lossReported_ = true;
  }
  return EXIT_LINK_LOST;
}

int32_t DirectChannel::sendPacket(const CommandPacket& packet) {
  if (session_.link.broken) return linkLost();
  session_.link.sendPacket(packet);
  // The quiet record runs on the link's clock and the schedule on nowMs(); times from one must not
  // be handed to the other.
  NoteInput(&quiet_, session_.link.nowMs(session_.link.clockContext));
  FrameScheduleInput(&schedule_, nowMs());
  return session_.link.broken ? linkLost() : 0;
}

void DirectChannel::useMode(ColorMode mode) {
  if (mode == mode_) return;
  // The agent and the mirror must forget their frames together: the next frame in the new mode
  // cannot build on a picture held in the old one.
  session_.link.sendCode(CMD_RESET_FRAME);
  ClearScreenCopy(&mirror_);
  mode_ = mode;
}

int32_t DirectChannel::fetchScreen(ColorMode mode, std::vector<uint8_t>* screen) {
  if (session_.link.broken) return linkLost();
  useMode(mode);
  FrameScheduleSent(&schedule_, nowMs());
  const SettledScreen settled = FetchSettledScreen(mirror_, session_.link, mode, &quiet_);
  // More than one request is noted as a screen that changed, a single one as a still screen.
  FrameScheduleReplied(&schedule_, nowMs(), settled.requests > 1);
  switch (settled.outcome) {
    case SCREEN_SETTLED: {
      const uint32_t bytes = mode == ColorMode::High ? SCREEN_BYTES : LOW_IMAGE_BYTES;
      // The copy is as long as the mode asks, 153600 bytes for High and 38400 for Low. It is made
      // only once the screen has settled, so *screen is untouched on failure.
      screen->assign(mirror_.screenCopy, mirror_.screenCopy + bytes);
      return 0;
    }
    case SCREEN_LINK_FAILED:
      return linkLost();
    case SCREEN_BAD_REPLY:
      PrintCommandError(CurrentCommand(), "the handheld sent a frame reply of " +
                                              std::to_string(settled.badReplyLength) +
                                              " bytes, which no agent sends");
      return EXIT_FAILED;
    case SCREEN_NOT_SETTLED:
      PrintCommandError(CurrentCommand(), "the handheld's screen did not settle: still changing after " +
                                              std::to_string(settled.requests) + " frame requests");
      return EXIT_FAILED;
    default:
      PrintCommandError(CurrentCommand(), "the handheld's screen did not arrive whole (replies over " +
                                              std::to_string(RECEIVE_LIMIT) +
                                              " bytes are dropped, or did not decode)");
      return EXIT_FAILED;
  }
}

int32_t DirectChannel::pollFrame(ColorMode mode, bool* changed, uint32_t* replyBytes) {
  if (session_.link.broken) return linkLost();
  useMode(mode);
  FrameScheduleSent(&schedule_, nowMs());
  last_ = FetchFrame(mirror_, session_.link, mode);
  FrameScheduleReplied(&schedule_, nowMs(), last_.result.outcome == FRAME_APPLIED);
  // Checked before the outputs are written: when the link breaks during the fetch, *changed and
  // *replyBytes keep their old values.
  if (session_.link.broken) return linkLost();
  *replyBytes = last_.announcedLength;
  *changed = last_.result.outcome == FRAME_APPLIED;
  NoteReply(&quiet_, *changed, session_.link.nowMs(session_.link.clockContext));
  // A reply is lost when it has no body, has a bad rectangle, or was applied without decoding
  // properly. The caller is then told the screen changed, so a damaged frame does not pass for a
  // still screen, and the reset makes the next poll start afresh.
  const bool lost = last_.bodyLength == 0 || last_.result.outcome == FRAME_BAD_RECTANGLE ||
                    (*changed && last_.result.decodeResult != LZW_OK);
  if (lost) {
    // The agent took a screen this copy never got as its previous frame.
    session_.link.sendCode(CMD_RESET_FRAME);
    ClearScreenCopy(&mirror_);
    *changed = true;
  }
  return session_.link.broken ? linkLost() : 0;
}

int32_t OpenDeviceChannel(const SessionSettings& settings, const char* command,
                          std::unique_ptr<DeviceChannel>* channel) {
  if (!settings.via.empty()) {
    // A bad KESTRANE_VIA is a bad argument, as a bad --via is.
    if (!IsGatewayUrl(settings.via)) {
      PrintCommandError(command, "KESTRANE_VIA wants http://ADDR:PORT, not '" + settings.via + "'");
      return EXIT_USAGE;
    }
    // The token, when the gateway wants one, comes from KESTRANE_TOKEN: a
    // command line is visible to every user of the machine.
    std::string error;
    *channel = OpenGatewayChannel(settings.via, "", &error, GATEWAY_REQUEST_LIMIT,
                                  settings.viaHandheld);
    if (*channel != nullptr) return 0;
    PrintCommandError(command, error);
    return EXIT_FAILED;
  }
  auto direct = std::make_unique<DirectChannel>();
  const int32_t status = direct->open(settings);
  // On failure `direct` is destroyed on return, which closes what open had started, and *channel
  // is left as it was; the error has already been printed.
  if (status != 0) return status;
  *channel = std::move(direct);
  return 0;
}
