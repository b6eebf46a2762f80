#include "cli/frame_fetch.h"

#include <chrono>

#include "codec/code_stream.h"
#include "protocol/command_packet.h"

FetchedFrame FetchFrame(FrameMirror& mirror, DeviceLink& link, ColorMode mode) {
  FetchedFrame frame;
  link.sendCode(mode == ColorMode::High ? CMD_GET_FRAME_HIGH : CMD_GET_FRAME_LOW);
  link.receive(mirror.replyBuffer, &frame.bodyLength);
  const auto start = std::chrono::steady_clock::now();
  frame.result = ApplyFrameReply(&mirror, mode, mirror.replyBuffer, frame.bodyLength);
  frame.decodeMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return frame;
}

namespace {

constexpr int32_t WHOLE_SCREEN_ATTEMPTS = 3;

bool isWhole(const FetchedFrame& frame) {
  // A reply of 16 bytes after a reset means an all-zero screen: the copy is it.
  if (frame.bodyLength > 0 && frame.result.outcome == FRAME_UNCHANGED) return true;
  return frame.result.outcome == FRAME_APPLIED && frame.result.decodeResult == LZW_OK;
}

}  // namespace

bool FetchWholeScreen(FrameMirror& mirror, DeviceLink& link, ColorMode mode) {
  for (int32_t attempt = 0; attempt < WHOLE_SCREEN_ATTEMPTS && !link.broken; ++attempt) {
    if (attempt > 0) {
      // The agent took the lost screen as its previous frame: start both copies afresh.
      link.sendCode(CMD_RESET_FRAME);
      ClearScreenCopy(&mirror);
    }
    if (isWhole(FetchFrame(mirror, link, mode))) return true;
  }
  return false;
}
