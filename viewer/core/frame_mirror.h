#pragma once
// The viewer's copy of the handheld screen and the reconstruction of each
// frame update reply: decode the changed rectangle, undo the agent's two XOR
// passes over the whole screen, XOR the difference into `screenCopy`, and
// bring the caller's display pixels up to date.
//
// The requests that feed it are in viewer/core/frame_requests.h.
//
// Runs on the viewer's one thread (the GUI thread, or the CLI's). The mirror
// owns `screenCopy`, `decodeBuffer` and `replyBuffer` (viewer blocks of
// 153 600 bytes); the two display pixel buffers belong to the caller (the
// Win32 shell hands in its DIB sections' bits) and may be null.
#include <cstdint>

#include "protocol/frame_update.h"
#include "protocol/limits.h"

struct FrameMirror {
  uint8_t* screenCopy = nullptr;    // High: RGB565 rows of 480 bytes; Low: first 38 400 bytes, 4-bit
  uint8_t* decodeBuffer = nullptr;  // one reply's difference image, same layout
  uint8_t* replyBuffer = nullptr;   // the reply body as received: header, then payload
  uint16_t* highColorPixels = nullptr;  // caller's 240 x 320 RGB565 pixels, top row first
  uint8_t* lowColorPixels = nullptr;    // caller's 240 x 320 4-bit pixels, 38 400 bytes
};

// The three buffers, zero-filled. 1 when all three were obtained; otherwise 0
// and none is kept.
int32_t CreateFrameMirror(FrameMirror* mirror);
void ReleaseFrameMirror(FrameMirror* mirror);

// The refresh's half on this side: the agent zeroes its previous frame on
// CMD_RESET_FRAME, the viewer its copy. The display pixels are cleared with
// it, so that they always show the copy even when the next reply finds a
// black screen unchanged (a mode change would otherwise show a stale picture).
void ClearScreenCopy(FrameMirror* mirror);

// What one reply did.
constexpr int32_t FRAME_UNCHANGED = 0;     // body of 16 bytes or less: nothing to do, no repaint
constexpr int32_t FRAME_APPLIED = 1;       // the screen copy and display pixels were updated
constexpr int32_t FRAME_BAD_RECTANGLE = 2; // a rectangle no agent sends: ignored, nothing written
constexpr int32_t FRAME_NO_BUFFERS = 3;    // the mirror has no buffers: nothing done

struct FrameReplyResult {
  int32_t outcome = FRAME_UNCHANGED;
  int32_t decodeResult = 0;  // LzwDecode's result when applied: LZW_OK, LZW_ENDED_EARLY, ...
  FrameUpdateHeader rect;    // the reply's rectangle, when it had one
};

// Applies one reply body (header and payload, `length` bytes, any content).
// A payload that ends early or does not decode is applied as far as it
// decoded, the rest of the rectangle zero; decodeResult says so.
FrameReplyResult ApplyFrameReply(FrameMirror* mirror, ColorMode mode, const uint8_t* body,
                                 uint32_t length);

// Decodes a payload into the rectangle's rows; `destination` is the start of
// row `top` of decodeBuffer. The rectangle must be valid (IsValidChangedRect).
// Returns LzwDecode's result.
int32_t DecodeRegion(const uint8_t* payload, uint32_t payloadLength, uint8_t* destination,
                     int32_t left, int32_t right, int32_t top, int32_t bottom, ColorMode mode);
