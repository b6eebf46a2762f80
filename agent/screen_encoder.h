#pragma once
// Answers the two frame requests: captures the screen, codes what changed
// since `previousFrame` and writes one frame update reply on the stream.
//
// Called on the worker thread only, one request at a time. The per-request
// buffers (delta image, payload, row copy) are obtained and released here.
#include <cstdint>

#include "protocol/frame_update.h"
#include "protocol/limits.h"
#include "protocol/rapi_stream.h"

// The largest payload a reply may carry: the viewer drops bodies over
// RECEIVE_LIMIT, and the body also holds the header.
constexpr uint32_t MAX_PAYLOAD_BYTES = RECEIVE_LIMIT - FRAME_UPDATE_HEADER_SIZE;

// One reply: length, header, payload, as three writes (the payload write is
// made even when it is empty). Brings previousFrame up to date with what the
// reply carries. When the state is not there to serve the request (no
// previousFrame, no frame buffer, no colour table for Low) or a per-request
// buffer cannot be obtained, it answers "unchanged" and touches nothing.
void SendFrameUpdate(IRAPIStream* stream, ColorMode mode);

// Codes rows box->top..box->bottom of the transformed delta image, cut to
// the box's columns, into `payload`, writing at most `capacity` bytes, and
// returns the payload length (-1 when no stream could be made). When the
// whole box might not fit, it sends a band from the top of the box: the band
// ends at the last row that surely fits, box->bottom is set to it, and the
// rows below go back into previousFrame as still to be sent (see HoldBackRows).
// When the row copy of a narrow box cannot be obtained, the box is widened to
// the full width (coded in place; the columns added are zero).
int32_t EncodeRegion(uint8_t* deltaBuffer, uint8_t* previousFrame, ColorMode mode,
                     FrameUpdateHeader* box, uint8_t* payload, uint32_t capacity);
