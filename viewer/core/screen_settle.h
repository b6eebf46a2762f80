#pragma once
// When the handheld has finished drawing what input asked of it. Its shell
// answers a tap or a key on its next redraw, which may come after the first
// frame request has already found the screen unchanged. So once input has
// gone out, a fetched screen counts as settled only when no reply has changed
// it, and no input has gone out, for SETTLE_QUIET_MS: longer than the
// handheld takes to draw (its display is redrawn about every 50 ms), short
// enough not to slow a script down. Before any input the first unchanged
// reply settles it, as nothing is being waited for.
//
// Plain values on the caller's clock (milliseconds); one user at a time.
#include <cstdint>

constexpr uint32_t SETTLE_QUIET_MS = 100;
// How often to look while the quiet period runs.
constexpr uint32_t SETTLE_LOOK_MS = 20;

struct QuietPeriod {
  bool afterInput = false;  // input has gone out: the quiet period applies
  uint64_t sinceMs = 0;     // the last input, or the last change seen after it
};

// Input went out at nowMs.
void NoteInput(QuietPeriod* quiet, uint64_t nowMs);
// A frame reply came at nowMs; `changed` when it changed the copy.
void NoteReply(QuietPeriod* quiet, bool changed, uint64_t nowMs);
// How long an unchanged screen must still stay so before it counts as
// settled; 0: it is settled now.
uint32_t QuietTimeLeft(const QuietPeriod& quiet, uint64_t nowMs);

// Waits `ms` on the calling thread: what FetchSettledScreen pauses with
// unless given another pause.
void SleepMs(void* context, uint32_t ms);
