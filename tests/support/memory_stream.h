#pragma once
// An in-memory connected pair of streams, for tests: what one end writes the
// other reads, in order. Thread-safe, so each end may run on its own thread.
// A read blocks until its full count is there, or fails once the peer has
// released its end (or the pair was broken with BreakMemoryStreamPair) and the
// bytes left cannot satisfy it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/rapi_stream.h"

struct MemoryStreamPair {
  IRAPIStream* first = nullptr;
  IRAPIStream* second = nullptr;
};

// Both ends start with one reference each (COM-counted: AddRef adds one).
// The objects stay alive after their last Release, so that a test can still
// inspect them.
MemoryStreamPair CreateMemoryStreamPair();

// Ends the pair as if the wire had been cut: pending and later reads fail.
void BreakMemoryStreamPair(IRAPIStream* end);

// What this end has written so far, and the size of each Write call, for byte-exact checks.
std::vector<uint8_t> MemoryStreamWritten(IRAPIStream* end);
std::vector<uint32_t> MemoryStreamWriteSizes(IRAPIStream* end);

// True once this end's last reference has been released.
bool MemoryStreamReleased(IRAPIStream* end);

// The bytes WriteMessage puts on the stream for a head and a payload (either
// may be empty): for tests that build a peer's messages as bytes.
std::vector<uint8_t> FramedMessage(const std::vector<uint8_t>& head,
                                   const std::vector<uint8_t>& payload = {});
