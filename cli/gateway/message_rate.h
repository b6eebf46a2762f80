#pragma once
// A sliding window over a client's messages: at most `limit` in any one
// second, however the seconds are cut. It keeps the times of the last
// `limit` messages it let through; a message comes too soon while the oldest
// of them is less than a second old.
//
// One client's, on the I/O thread (see gateway_hub.h).
#include <chrono>
#include <cstdint>
#include <vector>

class MessageRate {
 public:
  using Clock = std::chrono::steady_clock;

  explicit MessageRate(uint32_t limit);

  // True, and the message counted, when every one-second window that ends
  // at `now` stays within the limit; false (not counted) otherwise.
  bool allow(Clock::time_point now);

 private:
  std::vector<Clock::time_point> times_;  // a ring of the last accepted ones
  size_t next_ = 0;                       // the oldest once the ring is full
  size_t count_ = 0;
};
