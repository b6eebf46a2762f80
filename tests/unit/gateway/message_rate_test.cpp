// The message rate: no one-second window, wherever it starts, lets more than
// the limit through.
#include <gtest/gtest.h>

#include <vector>

#include "cli/gateway/message_rate.h"

namespace {

using std::chrono::milliseconds;

// In the first case, 1 message at 0 ms and 199 at 950 ms fill the limit; by 1050 ms the first has
// left the window, so one more passes and the total is 201. A message exactly 1000 ms old no
// longer counts, one 999 ms old does.
TEST(MessageRate, NoOneSecondWindowPassesMoreThanTheLimit) {
  struct Burst {
    int64_t atMs;
    uint32_t count;
  };
  const struct {
    const char* label;
    std::vector<Burst> bursts;
    uint32_t allowed;
  } CASES[] = {
      {"200 just before a second's end and 200 just after", {{0, 1}, {950, 199}, {1050, 200}}, 201},
      {"200 at once, then 200 a second later", {{0, 200}, {1000, 200}}, 400},
      {"200 at once, then 200 just under a second later", {{0, 200}, {999, 200}}, 200},
      {"a steady 150 a second for 3 s", {{0, 50}, {333, 50}, {666, 50}, {1000, 50}, {1333, 50},
                                        {1666, 50}, {2000, 50}, {2333, 50}, {2666, 50}}, 450},
      {"201 at once", {{0, 201}}, 200},
  };
  for (const auto& c : CASES) {
    MessageRate rate(200);
    // Times are made up and passed in, so the test neither sleeps nor depends on the machine's
    // speed.
    const MessageRate::Clock::time_point start{};
    uint32_t allowed = 0;
    for (const Burst& burst : c.bursts) {
      for (uint32_t i = 0; i < burst.count; ++i) {
        if (rate.allow(start + milliseconds(burst.atMs))) ++allowed;
      }
    }
    EXPECT_EQ(allowed, c.allowed) << c.label;
  }
}

}  // namespace
