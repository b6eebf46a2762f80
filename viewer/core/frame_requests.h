#pragma once
// Frame requests over the link, shared by the Win32 viewer and kestrane-cli:
// send CMD_GET_FRAME_HIGH or CMD_GET_FRAME_LOW, receive the reply into the
// mirror's reply buffer, apply it.
//
// The viewer's GUI thread (or the CLI's one thread). The mirror and the link
// belong to the caller; without buffers nothing is sent.
#include <cstdint>

#include "protocol/limits.h"
#include "viewer/core/device_link.h"
#include "viewer/core/frame_mirror.h"
#include "viewer/core/screen_settle.h"

// One request and its reply, applied. True when the screen changed (the
// viewer then invalidates ScreenAreaFor(view)).
bool FetchFrameHigh(FrameMirror* mirror, DeviceLink* link, FrameReplyResult* result = nullptr);
bool FetchFrameLow(FrameMirror* mirror, DeviceLink* link, FrameReplyResult* result = nullptr);

// The same, with what a report needs of the reply.
struct FetchedFrame {
  uint32_t bodyLength = 0;       // 0: no usable reply (a failed read, or one dropped as too large)
  uint32_t announcedLength = 0;  // what the reply's length prefix said
  double decodeMs = 0;           // time spent applying the reply
  FrameReplyResult result;
};
FetchedFrame FetchFrame(FrameMirror& mirror, DeviceLink& link, ColorMode mode);

// How FetchSettledScreen ended.
constexpr int32_t SCREEN_SETTLED = 0;       // an unchanged reply confirmed the copy
constexpr int32_t SCREEN_LINK_FAILED = 1;   // a read or write failed (link.broken)
constexpr int32_t SCREEN_BAD_REPLY = 2;     // a reply of 1 to 15 bytes, which no agent sends
constexpr int32_t SCREEN_NOT_SETTLED = 3;   // still changing after SETTLE_REQUESTS changed replies
constexpr int32_t SCREEN_UNUSABLE = 4;      // replies dropped as too large or not decoding

constexpr int32_t SETTLE_REQUESTS = 16;

struct SettledScreen {
  int32_t outcome = SCREEN_SETTLED;
  int32_t requests = 0;          // frame requests sent
  uint32_t badReplyLength = 0;   // for SCREEN_BAD_REPLY
};

// Requests frames until an unchanged reply shows that the mirror's copy
// equals the handheld's screen: a screen too large for one reply (a photo in
// 16-bit mode) arrives in parts. A reply that was dropped, did not decode or
// had a rectangle no agent sends is followed by a refresh (CMD_RESET_FRAME
// and a cleared copy), at most three times.
// With `quiet`, the screen must also have stayed unchanged for its quiet
// period (screen_settle.h): unchanged replies are then asked for every
// SETTLE_LOOK_MS, waiting with `pause`, until it is over. Replies update
// `quiet`. The time is the link's clock, and `pause` gets the link's clock
// context, so that a test's clock moves on while it waits.
SettledScreen FetchSettledScreen(FrameMirror& mirror, DeviceLink& link, ColorMode mode,
                                 QuietPeriod* quiet = nullptr,
                                 void (*pause)(void* context, uint32_t ms) = SleepMs);
