/*
 * One fetch is a full exchange: a request code goes out, the reply lands in the mirror's reply
 * buffer, and ApplyFrameReply updates the mirror from it. FetchFrame does this; the two bool
 * wrappers add a buffer check and reduce the outcome to applied or not. FetchSettledScreen repeats
 * it, sorting replies into unusable, changed and unchanged until the screen settles or a limit
 * ends the loop.
 */
#include "viewer/core/frame_requests.h"

#include <chrono>

#include "codec/code_stream.h"
#include "protocol/command_packet.h"

namespace {

uint8_t requestCode(ColorMode mode) {
  return mode == ColorMode::High ? CMD_GET_FRAME_HIGH : CMD_GET_FRAME_LOW;
}

bool fetchAndApply(FrameMirror* mirror, DeviceLink* link, ColorMode mode,
                   FrameReplyResult* result) {
  FrameReplyResult outcome;
  outcome.outcome = FRAME_NO_BUFFERS;
  if (mirror->decodeBuffer != nullptr && mirror->replyBuffer != nullptr) {
    outcome = FetchFrame(*mirror, *link, mode).result;
  }
  if (result != nullptr) *result = outcome;
  return outcome.outcome == FRAME_APPLIED;
}

constexpr int32_t REFRESH_ATTEMPTS = 3;

}  // namespace

bool FetchFrameHigh(FrameMirror* mirror, DeviceLink* link, FrameReplyResult* result) {
  return fetchAndApply(mirror, link, ColorMode::High, result);
}

bool FetchFrameLow(FrameMirror* mirror, DeviceLink* link, FrameReplyResult* result) {
  return fetchAndApply(mirror, link, ColorMode::Low, result);
}

FetchedFrame FetchFrame(FrameMirror& mirror, DeviceLink& link, ColorMode mode) {
  FetchedFrame frame;
  link.sendCode(requestCode(mode));
  // A request that did not go out whole gets no reply worth waiting for.
  if (!link.broken) link.receive(mirror.replyBuffer, &frame.bodyLength, &frame.announcedLength);
  // Timing starts after the receive, so decodeMs leaves out the wait for the reply.
  const auto start = std::chrono::steady_clock::now();
  frame.result = ApplyFrameReply(&mirror, mode, mirror.replyBuffer, frame.bodyLength);
  frame.decodeMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return frame;
}

SettledScreen FetchSettledScreen(FrameMirror& mirror, DeviceLink& link, ColorMode mode,
                                 QuietPeriod* quiet, void (*pause)(void* context, uint32_t ms)) {
  SettledScreen settled;
  int32_t refreshes = 0;
  int32_t changes = 0;
  // Unchanged replies do not count towards this limit, so waiting out a quiet period can take more
  // than SETTLE_REQUESTS requests.
  while (changes < SETTLE_REQUESTS) {
    const FetchedFrame frame = FetchFrame(mirror, link, mode);
    ++settled.requests;
    // Tested before the length: a failed send leaves bodyLength 0, which would otherwise pass for
    // a dropped reply and start a refresh.
    if (link.broken) {
      settled.outcome = SCREEN_LINK_FAILED;
      return settled;
    }
    if (frame.bodyLength > 0 && frame.bodyLength < FRAME_UPDATE_HEADER_SIZE) {
      settled.outcome = SCREEN_BAD_REPLY;
      settled.badReplyLength = frame.bodyLength;
      return settled;
    }
    const FrameReplyResult& r = frame.result;
    const bool usable = frame.bodyLength > 0 && r.outcome != FRAME_BAD_RECTANGLE &&
                        (r.outcome != FRAME_APPLIED || r.decodeResult == LZW_OK);
    const bool changed = !usable || r.outcome != FRAME_UNCHANGED;
    const uint64_t now = link.nowMs(link.clockContext);
    if (quiet != nullptr) NoteReply(quiet, changed, now);
    if (changed) ++changes;
    if (!usable) {
      // The agent took the lost screen as its previous frame: start both copies afresh.
      if (++refreshes > REFRESH_ATTEMPTS) {
        // Reached at the fourth unusable reply of the call; good replies in between do not reset
        // the count.
        settled.outcome = SCREEN_UNUSABLE;
        return settled;
      }
      link.sendCode(CMD_RESET_FRAME);
      ClearScreenCopy(&mirror);
      continue;
    }
    if (changed) continue;
    // Without a quiet period nothing is left to wait for, and the first unchanged reply settles
    // the screen.
    const uint32_t left = quiet != nullptr ? QuietTimeLeft(*quiet, now) : 0;
    if (left == 0) return settled;
    pause(link.clockContext, left < SETTLE_LOOK_MS ? left : SETTLE_LOOK_MS);
  }
  settled.outcome = SCREEN_NOT_SETTLED;
  return settled;
}
