#pragma once
// One frame request and its reply, as the viewer's timer does it, but with
// the reply's size kept for the CLI's reports: send CMD_GET_FRAME_HIGH or
// CMD_GET_FRAME_LOW, receive into the mirror's reply buffer, apply it.
// One thread; the mirror and the link belong to the caller.
#include <cstdint>

#include "protocol/limits.h"
#include "viewer/core/device_link.h"
#include "viewer/core/frame_mirror.h"

struct FetchedFrame {
  uint32_t bodyLength = 0;   // 0: no usable reply (dropped as too large, or the link failed)
  double decodeMs = 0;       // time spent applying the reply
  FrameReplyResult result;
};

FetchedFrame FetchFrame(FrameMirror& mirror, DeviceLink& link, ColorMode mode);

// The whole screen, once the screen copy mirrors it: the first reply after
// CMD_INIT or CMD_RESET_FRAME carries every non-zero pixel. A reply that was
// dropped or did not decode is retried after a refresh (CMD_RESET_FRAME and a
// cleared copy). False when it never came whole.
bool FetchWholeScreen(FrameMirror& mirror, DeviceLink& link, ColorMode mode);
