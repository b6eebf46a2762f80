#pragma once
// What the agent's fuzz targets share: the platform's start for one input
// (allocation failures on cue, the library attached), screen changes painted
// into the fake frame buffer, the agent's writes split into replies and
// checked for form, and a viewer's screen copy that applies them.
//
// Single-threaded: the targets run the agent's worker on libFuzzer's thread.
// Failed checks abort, which libFuzzer reports as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocol/frame_update.h"
#include "tests/fuzz/scripted_stream.h"
#include "viewer/core/frame_mirror.h"

inline void FuzzCheck(bool condition) {
  if (!condition) std::abort();
}

// A fresh platform and library for one input. config bit 0: one allocation
// fails; bit 1: which kind, virtual or local; bits 2-4: how many matching
// allocations succeed first. The library's attach gets its colour table as
// a copy of one built once, since building it is the costliest step of a
// short session and no input changes it.
void StartAgentForInput(uint8_t config);

// Frees what the input left: the library's memory and the platform's logs.
// Called at the end of each input, so that every allocation an input makes
// is gone within it (else libFuzzer reruns the input to look for a leak).
void EndAgentInput();

constexpr size_t PAINT_OP_BYTES = 8;

// One screen change of PAINT_OP_BYTES bytes: op[0] bits 0-1 the kind (solid,
// noise, one pixel, stripes), bit 7 the whole screen; op[1] x, op[2..3] y,
// op[4] width - 1, op[5] height - 1, op[6..7] the colour or noise seed.
// Boxes are cut to at most maxSide pixels a side (the whole-screen bit then
// does nothing), which keeps the frames that follow cheap to code.
void PaintScreenChange(const uint8_t* op, int32_t maxSide);

struct AgentReply {
  uint32_t length;
  FrameUpdateHeader header;
  const uint8_t* body;
};

// Every write of the agent is part of a reply (length, header, payload, as
// three writes); each reply is within the receive limit, and an unchanged
// reply has the -1 box, any other a valid one.
std::vector<AgentReply> SplitAgentReplies(const ScriptedStream& stream);

// Applies one reply as the viewer does for a request of `mode`: the outcome
// fits the reply's length and the payload decodes whole.
void ApplyAgentReply(FrameMirror* mirror, ColorMode mode, const AgentReply& reply);

// The viewer's screen copy, made once and reused by every input.
FrameMirror& FuzzMirror();

// The session ended as a session must: the stream released once, `running`
// cleared, nothing released twice, no local memory left, and of virtual
// memory only what the library keeps (colour table, previous frame).
void CheckSessionEndedCleanly(const ScriptedStream& stream);

// When the agent keeps a previous frame, the viewer's copy equals it.
void CheckMirrorHoldsPreviousFrame(const FrameMirror& mirror);
