#include "viewer/core/frame_schedule.h"

namespace {

// A round trip longer than this is a lost link to every client; it only
// bounds the product below.
constexpr uint32_t LONGEST_ROUND_TRIP_MS = 60000;

// Milliseconds from `now` to `at`, negative when `at` has passed. The clock
// wraps; every time kept here is recent while the link is up.
int64_t from(uint32_t now, uint32_t at) { return static_cast<int32_t>(at - now); }

int64_t later(int64_t a, int64_t b) { return a > b ? a : b; }
int64_t sooner(int64_t a, int64_t b) { return a < b ? a : b; }

}  // namespace

void FrameScheduleStart(FrameSchedule* schedule, uint32_t now) {
  const uint32_t idle = schedule->idleIntervalMs;
  const uint32_t sent = schedule->requestsSent;
  *schedule = FrameSchedule{};
  schedule->idleIntervalMs = idle;
  schedule->requestsSent = sent;
  schedule->linkUp = true;
  schedule->lastSentAt = now - (idle > FRAME_ACTIVE_INTERVAL_MS ? idle : FRAME_ACTIVE_INTERVAL_MS);
  schedule->lastRepliedAt = now;
}

void FrameScheduleStop(FrameSchedule* schedule) {
  schedule->linkUp = false;
  schedule->inFlight = false;
  schedule->inputPending = false;
}

void FrameScheduleInput(FrameSchedule* schedule, uint32_t now) {
  if (!schedule->inputPending) schedule->pendingSince = now;
  schedule->inputPending = true;
  schedule->everActive = true;
  schedule->lastInputAt = now;
  schedule->lastActivityAt = now;
}

void FrameScheduleSent(FrameSchedule* schedule, uint32_t now) {
  schedule->inFlight = true;
  schedule->lastSentAt = now;
  ++schedule->requestsSent;
  // A request sent before the handheld could draw the input leaves it pending.
  if (schedule->inputPending && now - schedule->pendingSince >= FRAME_INPUT_DELAY_MS) {
    schedule->inputPending = false;
  }
}

void FrameScheduleReplied(FrameSchedule* schedule, uint32_t now, bool changed) {
  schedule->inFlight = false;
  uint32_t roundTrip = now - schedule->lastSentAt;
  if (roundTrip > LONGEST_ROUND_TRIP_MS) roundTrip = LONGEST_ROUND_TRIP_MS;
  schedule->costWaitMs = roundTrip * (FRAME_COST_SHARE - 1);
  schedule->lastRepliedAt = now;
  if (changed && FrameScheduleActive(*schedule, now) &&
      now - schedule->lastInputAt < FRAME_ACTIVE_LIMIT_MS) {
    schedule->lastActivityAt = now;
  }
}

bool FrameScheduleActive(const FrameSchedule& schedule, uint32_t now) {
  return schedule.everActive && now - schedule.lastActivityAt < FRAME_SETTLE_MS;
}

uint32_t FrameScheduleWait(const FrameSchedule& schedule, uint32_t now) {
  if (!schedule.linkUp || schedule.inFlight) return FRAME_WAIT_NONE;
  const int64_t sent = from(now, schedule.lastSentAt);
  const bool active = FrameScheduleActive(schedule, now);
  int64_t due = sent + (active ? FRAME_ACTIVE_INTERVAL_MS : schedule.idleIntervalMs);
  if (schedule.inputPending) {
    const int64_t drawn = from(now, schedule.pendingSince) + FRAME_INPUT_DELAY_MS;
    due = sooner(sent + schedule.idleIntervalMs, drawn);
  }
  due = later(due, sent + FRAME_ACTIVE_INTERVAL_MS);
  due = later(due, from(now, schedule.lastRepliedAt) + schedule.costWaitMs);
  if (due <= 0) return 0;
  return due < FRAME_WAIT_NONE ? static_cast<uint32_t>(due) : FRAME_WAIT_NONE - 1;
}
