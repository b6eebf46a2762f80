#pragma once
// The agent's answers to frame requests over the real-screen corpus, for the
// instruction counts: every screen as a first frame (previous frame zero)
// and every program switch (the screen before it, in corpus order, shown
// until it was fully sent, then this one), and one request on a screen that
// did not change. Depends only on the agent and the
// recording fake platform, so that it also builds for a 32-bit target.
//
// Single-threaded; the caller owns the screens.
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/limits.h"

struct CorpusCase {
  std::string label;  // "first/NAME", "switch/BEFORE>AFTER" or "unchanged/NAME"
  const std::vector<uint16_t>* before;  // nullptr for a first frame
  const std::vector<uint16_t>* after;
};

// FNV-1a of a reply, to compare builds for different targets byte for byte.
uint64_t ReplyDigest(const std::vector<uint8_t>& body);

std::vector<CorpusCase> CorpusCases(const std::vector<std::string>& names,
                                    const std::vector<std::vector<uint16_t>>& screens);

// Sets up the agent for `c` (unmeasured), then calls `measure` with a
// function that makes exactly one request in `mode`, which `measure` must
// run once; returns the reply body (header and payload) it wrote.
template <typename Measure>
std::vector<uint8_t> MeasureCorpusRequest(const CorpusCase& c, ColorMode mode, Measure measure);

// The non-template parts MeasureCorpusRequest is made of.
void PrepareCorpusRequest(const CorpusCase& c, ColorMode mode);
void RunCorpusRequest(ColorMode mode);
std::vector<uint8_t> FinishCorpusRequest();

template <typename Measure>
std::vector<uint8_t> MeasureCorpusRequest(const CorpusCase& c, ColorMode mode, Measure measure) {
  PrepareCorpusRequest(c, mode);
  measure([mode] { RunCorpusRequest(mode); });
  return FinishCorpusRequest();
}
