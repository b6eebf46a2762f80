// The frame scheduler on a fake clock: what is due after input, replies with
// and without change, stillness, the cap, a costly reply, a request in
// flight and a lost link.
#include "viewer/core/frame_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One step of a scenario: at `at` ms do `what`, then FrameScheduleWait must say `wait`.
enum What { Begin, Input, Sent, Unchanged, Changed, Lost, Look };
// The wait is asked for after the action and at the same clock reading. For example, a request
// sent at 1000 and answered at 1002 is followed by the next at 1200, so the wait is 198.
struct Step {
  uint32_t at;
  What what;
  uint32_t wait;
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

// Carries out the step's action; Look changes nothing and only lets time pass before the wait is
// checked.
void apply(FrameSchedule* schedule, const Step& step) {
  switch (step.what) {
    case Begin: FrameScheduleStart(schedule, step.at); break;
    case Input: FrameScheduleInput(schedule, step.at); break;
    case Sent: FrameScheduleSent(schedule, step.at); break;
    case Unchanged: FrameScheduleReplied(schedule, step.at, false); break;
    case Changed: FrameScheduleReplied(schedule, step.at, true); break;
    case Lost: FrameScheduleStop(schedule); break;
    case Look: break;
  }
}

// No time is set for a request: one is in flight, or the session has stopped.
constexpr uint32_t NONE = FRAME_WAIT_NONE;

// The waits follow from a few times: 200 ms between requests when still, 40 ms when active, and 15
// ms from input to request. Input at 10 after a request at 0 would be due at 25, but the cap holds
// it to 40, so the wait is 30. In the long scenario the change at 2140 comes 2040 ms after the
// input and no longer counts: at 2500 it is only 360 ms old, yet the wait is the idle 199. In the
// wrapping one, input at 20 is due at 35, past the cap at 24.
const Scenario SCENARIOS[] = {
    {"a new session asks at once, then every 200 ms while still",
     {{1000, Begin, 0}, {1000, Sent, NONE}, {1002, Unchanged, 198}, {1200, Sent, NONE},
      {1201, Unchanged, 199}, {1300, Look, 100}}},
    {"input is followed by a request after the drawing delay",
     {{0, Begin, 0}, {0, Sent, NONE}, {2, Unchanged, 198}, {100, Input, 15}, {110, Look, 5},
      {115, Look, 0}}},
    {"input just after a request waits for the cap",
     {{0, Begin, 0}, {0, Sent, NONE}, {1, Unchanged, 199}, {10, Input, 30}}},
    {"while input goes on, requests every 40 ms",
     {{0, Begin, 0}, {0, Sent, NONE}, {1, Unchanged, 199}, {100, Input, 15}, {115, Sent, NONE},
      {117, Unchanged, 38}, {130, Input, 25}, {155, Sent, NONE}, {156, Changed, 39}}},
    {"replies without change after the last input: back to 200 ms once still for 400 ms",
     {{0, Begin, 0}, {0, Sent, NONE}, {1, Unchanged, 199}, {100, Input, 15}, {115, Sent, NONE},
      {116, Unchanged, 39}, {480, Sent, NONE}, {481, Unchanged, 39}, {520, Look, 160}}},
    {"changes after input keep it active, but only so long after the input",
     {{0, Begin, 0}, {0, Sent, NONE}, {1, Unchanged, 199}, {100, Input, 15}, {115, Sent, NONE},
      {116, Changed, 39}, {480, Sent, NONE}, {481, Changed, 39}, {840, Sent, NONE},
      {841, Changed, 39}, {1200, Sent, NONE}, {1201, Changed, 39}, {1560, Sent, NONE},
      {1561, Changed, 39}, {1920, Sent, NONE}, {1921, Changed, 39}, {2099, Sent, NONE}, {2099, Changed, 40}, {2139, Sent, NONE},
      {2140, Changed, 39}, {2499, Sent, NONE}, {2500, Unchanged, 199}}},
    {"a change with no input before it does not speed requests up",
     {{0, Begin, 0}, {0, Sent, NONE}, {1, Changed, 199}}},
    {"a costly reply spaces the next request by three times its round trip",
     {{0, Begin, 0}, {0, Sent, NONE}, {100, Unchanged, 300}, {120, Input, 280},
      {400, Sent, NONE}, {410, Changed, 30}}},
    {"one request in flight: input waits for the reply",
     {{0, Begin, 0}, {0, Sent, NONE}, {5, Input, NONE}, {3, Unchanged, 37}}},
    {"a request sent before the handheld could draw leaves the input pending",
     {{0, Begin, 0}, {0, Sent, NONE}, {1, Unchanged, 199}, {100, Input, 15}, {105, Sent, NONE},
      {106, Unchanged, 39}}},
    {"a lost link asks for nothing, not even after input, until the next session",
     {{0, Begin, 0}, {0, Sent, NONE}, {3000, Lost, NONE}, {3010, Input, NONE}, {5000, Look, NONE},
      {5000, Begin, 0}}},
    {"the clock may wrap",
     {{0xFFFFFFF0u, Begin, 0}, {0xFFFFFFF0u, Sent, NONE}, {0xFFFFFFF2u, Unchanged, 198},
      {20, Input, 15}}},
};

TEST(FrameSchedule, Scenarios) {
  for (const Scenario& scenario : SCENARIOS) {
    // A fresh schedule for each scenario, while the steps within one build on each other.
    FrameSchedule schedule;
    for (size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      apply(&schedule, step);
      EXPECT_EQ(FrameScheduleWait(schedule, step.at), step.wait)
          << scenario.name << ", step " << i << " at " << step.at;
    }
  }
}

// Follows the schedule for `seconds`, input every `inputEvery` ms (0: none),
// each reply taking `roundTrip` ms and showing change while input goes on.
struct FollowedRun {
  uint32_t requests = 0;
  uint32_t busyMs = 0;  // the handheld's time spent answering
  // Starts at the largest value, so the first measured gap replaces it.
  uint32_t shortestGap = 0xFFFFFFFFu;
};

// Steps the clock by 1 ms and sends whenever the wait is 0. A reply moves the clock on by its
// whole round trip, so input that falls within it is skipped.
FollowedRun follow(uint32_t seconds, uint32_t inputEvery, uint32_t roundTrip) {
  FrameSchedule schedule;
  FrameScheduleStart(&schedule, 0);
  FollowedRun run;
  uint32_t lastStart = 0;
  bool started = false;
  for (uint32_t now = 0; now < seconds * 1000; ++now) {
    if (inputEvery != 0 && now % inputEvery == 0) FrameScheduleInput(&schedule, now);
    if (FrameScheduleWait(schedule, now) != 0) continue;
    // Gaps run from start to start and include the round trip, which is how the cap counts them.
    if (started && now - lastStart < run.shortestGap) run.shortestGap = now - lastStart;
    started = true;
    lastStart = now;
    FrameScheduleSent(&schedule, now);
    ++run.requests;
    run.busyMs += roundTrip;
    now += roundTrip;
    FrameScheduleReplied(&schedule, now, inputEvery != 0);
  }
  return run;
}

TEST(FrameSchedule, RatesStillDrawingAndOnACostlyScreen) {
  const FollowedRun still = follow(10, 0, 1);
  // Requests go out at 0, 200 and so on up to 9800.
  EXPECT_EQ(still.requests, 50u);  // 5 a second, as the timer alone

  const FollowedRun drawing = follow(10, 8, 2);
  EXPECT_GE(drawing.shortestGap, FRAME_ACTIVE_INTERVAL_MS);
  // 10 000 ms at 40 ms each is 250 requests; one either way allows for the ends of the run.
  EXPECT_LE(drawing.requests, 10u * 1000 / FRAME_ACTIVE_INTERVAL_MS + 1);
  EXPECT_GE(drawing.requests, 10u * 1000 / FRAME_ACTIVE_INTERVAL_MS - 1);

  // A photo-like screen whose every reply costs the handheld 60 ms.
  const FollowedRun photo = follow(10, 8, 60);
  // After a 60 ms reply the schedule waits three times as long, so requests are 240 ms apart:
  // about 42 in ten seconds, or some 2520 ms of answering. The added term allows for a last reply
  // begun near the end.
  EXPECT_LE(photo.busyMs * FRAME_COST_SHARE, 10u * 1000 + 60 * FRAME_COST_SHARE);
  EXPECT_GT(photo.requests, 30u);
}

TEST(FrameSchedule, TheIdlePeriodIsTheClientsOwn) {
  FrameSchedule schedule;
  schedule.idleIntervalMs = 50;
  FrameScheduleStart(&schedule, 0);
  FrameScheduleSent(&schedule, 0);
  FrameScheduleReplied(&schedule, 1, false);
  // Sent at 0 with a period of 50, so 49 ms are left at 1.
  EXPECT_EQ(FrameScheduleWait(schedule, 1), 49u);
  EXPECT_EQ(schedule.requestsSent, 1u);
  // A period under the cap is held to the cap.
  schedule.idleIntervalMs = 10;
  // The wait is worked out from the current period at each call, so the change applies without a
  // restart; 10 is raised to the cap of 40, which leaves 39.
  EXPECT_EQ(FrameScheduleWait(schedule, 1), FRAME_ACTIVE_INTERVAL_MS - 1);
}

}  // namespace
