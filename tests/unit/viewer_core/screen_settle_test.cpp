/*
 * Checks how long the screen must still stay unchanged before it counts as settled, by feeding
 * input and reply times to a QuietPeriod and asking QuietTimeLeft.
 */
#include <gtest/gtest.h>

#include "viewer/core/screen_settle.h"

namespace {

TEST(QuietPeriod, RunsFromTheLastInputOrTheLastChangeAfterIt) {
  struct Case {
    const char* what;
    bool input;             // input went out at 1000
    int64_t changedAt;      // a reply changed the screen then (-1: none)
    uint64_t nowMs;
    uint32_t left;
  } cases[] = {
      {"no input: the first unchanged reply settles", false, 1050, 1060, 0},
      {"right after input", true, -1, 1000, SETTLE_QUIET_MS},
      {"input long ago, nothing changed since", true, -1, 5000, 0},
      {"a change restarts it", true, 1080, 1100, 80},
      {"a change seen before the input counts for nothing", true, 900, 1030, 70},
      {"over once the whole period has passed", true, 1080, 1180, 0},
  };
  for (const Case& c : cases) {
    QuietPeriod quiet;
    // Events are noted in time order, so an early change comes before the input that overrides it.
    // A change at 1080, asked about at 1100, leaves 1080 + 100 - 1100 = 80.
    if (c.changedAt >= 0 && c.changedAt < 1000) NoteReply(&quiet, true, c.changedAt);
    if (c.input) NoteInput(&quiet, 1000);
    if (c.changedAt >= 1000) NoteReply(&quiet, true, c.changedAt);
    NoteReply(&quiet, false, c.nowMs);  // an unchanged reply moves nothing
    EXPECT_EQ(QuietTimeLeft(quiet, c.nowMs), c.left) << c.what;
  }
}

}  // namespace
