/*
 * Accepted times fill a ring, then overwrite the oldest once that is a full second old.
 */
#include "cli/gateway/message_rate.h"

// At least one slot, or the modulo in allow() would divide by zero.
MessageRate::MessageRate(uint32_t limit) : times_(limit > 0 ? limit : 1) {}

bool MessageRate::allow(Clock::time_point now) {
  if (count_ == times_.size()) {
    if (now - times_[next_] < std::chrono::seconds(1)) return false;
  } else {
    ++count_;
  }
  times_[next_] = now;
  next_ = (next_ + 1) % times_.size();
  return true;
}
