#pragma once
// When to ask the handheld for its next frame. A frame request is cheap for
// the desktop but costs the handheld a read and compare of its whole screen,
// so it is asked for when something happens rather than as fast as it goes:
//
// - after input (pen, key, button, a played record), once FRAME_INPUT_DELAY_MS
//   have let the handheld draw it;
// - every FRAME_ACTIVE_INTERVAL_MS while input goes on or its replies keep
//   showing change (a change alone keeps it so for FRAME_ACTIVE_LIMIT_MS after
//   the last input at most, so an animation does not);
// - every idleIntervalMs (the viewer's 200 ms timer) once the screen has been
//   still for FRAME_SETTLE_MS after the last activity;
// - never two starts closer than FRAME_ACTIVE_INTERVAL_MS (the cap: 25 a
//   second), and never sooner after a reply than (FRAME_COST_SHARE - 1) times
//   its round trip, so that answering takes at most a quarter of the
//   handheld's time however costly the screen;
// - one request in flight, none without a link.
//
// A plain record and free functions; the clock is the caller's, in
// milliseconds wrapping at 2^32 (GetTickCount). One thread: the one that
// owns the link (the viewer's GUI thread, the gateway's session thread, the
// CLI's one thread).
#include <cstdint>

constexpr uint32_t FRAME_IDLE_INTERVAL_MS = 200;
constexpr uint32_t FRAME_INPUT_DELAY_MS = 15;
constexpr uint32_t FRAME_ACTIVE_INTERVAL_MS = 40;
constexpr uint32_t FRAME_SETTLE_MS = 400;
constexpr uint32_t FRAME_ACTIVE_LIMIT_MS = 2000;
constexpr uint32_t FRAME_COST_SHARE = 4;
// What FrameScheduleWait says when no request may go out.
constexpr uint32_t FRAME_WAIT_NONE = 0xFFFFFFFFu;

struct FrameSchedule {
  uint32_t idleIntervalMs = FRAME_IDLE_INTERVAL_MS;  // the still screen's period
  bool linkUp = false;
  bool inFlight = false;
  bool inputPending = false;  // input came after the last request went out
  bool everActive = false;    // lastActivityAt and lastInputAt mean something
  uint32_t pendingSince = 0;  // the first input not yet followed by a request
  uint32_t lastInputAt = 0;
  uint32_t lastActivityAt = 0;  // the last input, or a change shown after it
  uint32_t lastSentAt = 0;
  uint32_t costWaitMs = 0;      // the pause the last reply's round trip asks for
  uint32_t lastRepliedAt = 0;
  uint32_t requestsSent = 0;    // for reports and tests
};

// A session began: the first request is due at once.
void FrameScheduleStart(FrameSchedule* schedule, uint32_t now);
// The link was lost: nothing is due until the next start.
void FrameScheduleStop(FrameSchedule* schedule);
// Input went out to the handheld.
void FrameScheduleInput(FrameSchedule* schedule, uint32_t now);
// A frame request went out; its reply came back (or was given up), showing
// a change or not.
void FrameScheduleSent(FrameSchedule* schedule, uint32_t now);
void FrameScheduleReplied(FrameSchedule* schedule, uint32_t now, bool changed);

// Milliseconds until the next request is due: 0 when it is, FRAME_WAIT_NONE
// while one is in flight or there is no link.
uint32_t FrameScheduleWait(const FrameSchedule& schedule, uint32_t now);
// Whether the screen counts as active (input or its change within FRAME_SETTLE_MS).
bool FrameScheduleActive(const FrameSchedule& schedule, uint32_t now);
