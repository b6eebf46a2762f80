/*
 * Restarts a deadline on each input and each later change, and reports how much of it is left.
 */
#include "viewer/core/screen_settle.h"

#include <chrono>
#include <thread>

void NoteInput(QuietPeriod* quiet, uint64_t nowMs) {
  quiet->afterInput = true;
  quiet->sinceMs = nowMs;
}

void NoteReply(QuietPeriod* quiet, bool changed, uint64_t nowMs) {
  if (changed && quiet->afterInput) quiet->sinceMs = nowMs;
}

uint32_t QuietTimeLeft(const QuietPeriod& quiet, uint64_t nowMs) {
  if (!quiet.afterInput) return 0;
  // Input at 1000 gives 1100, so at 1040 there are 60 ms left.
  const uint64_t over = quiet.sinceMs + SETTLE_QUIET_MS;
  return nowMs >= over ? 0 : static_cast<uint32_t>(over - nowMs);
}

void SleepMs(void*, uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
