// Connection slots: a newcomer takes the slot of an idle connection first,
// then of the slowest request head, from its own address when that address
// has its share; it is refused only when every slot serves a request.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/gateway/connection_slots.h"

namespace {

using std::chrono::seconds;

struct Held {
  const char* address;
  SlotState state;
  int32_t ageSeconds;  // how long it has been in its state
};

TEST(ConnectionSlots, ANewcomerTakesTheSlotOfOneThatOnlyWaits) {
  const SlotState H = SlotState::Head, I = SlotState::Idle, B = SlotState::Busy;
  const struct {
    const char* label;
    std::vector<Held> held;  // capacity 4, 3 from one address
    const char* newcomer;
    bool admitted;
    int32_t evicted;  // index into `held`, or -1
  } CASES[] = {
      {"a free slot", {{"a", H, 9}, {"b", H, 9}}, "c", true, -1},
      {"full: the idle connection goes first, before older heads",
       {{"a", H, 9}, {"b", I, 1}, {"c", H, 8}, {"d", B, 9}}, "e", true, 1},
      {"full: the oldest of the idle ones",
       {{"a", I, 2}, {"b", I, 5}, {"c", B, 9}, {"d", B, 9}}, "e", true, 1},
      {"full, none idle: the head that has taken longest",
       {{"a", H, 2}, {"b", H, 7}, {"c", H, 3}, {"d", B, 9}}, "e", true, 1},
      {"full of requests being served: refused", {{"a", B, 1}, {"b", B, 1}, {"c", B, 1},
                                                  {"d", B, 1}}, "e", false, -1},
      {"an address with its share gives way among its own",
       {{"a", H, 9}, {"x", H, 1}, {"x", H, 4}, {"x", H, 2}}, "x", true, 2},
      {"an address with its share, all busy: refused though a slot is free",
       {{"x", B, 1}, {"x", B, 1}, {"x", B, 1}}, "x", false, -1},
      {"another address still gets the free slot", {{"x", B, 1}, {"x", B, 1}, {"x", B, 1}}, "y",
       true, -1},
  };
  for (const auto& c : CASES) {
    ConnectionSlots slots(4, 3);
    const SlotHolder::Clock::time_point now = SlotHolder::Clock::time_point{} + seconds(100);
    std::vector<std::unique_ptr<SlotHolder>> holders;
    std::vector<int32_t> evictions(c.held.size(), 0);
    for (size_t i = 0; i < c.held.size(); ++i) {
      auto holder = std::make_unique<SlotHolder>();
      holder->address = c.held[i].address;
      holder->evict = [&evictions, i] { ++evictions[i]; };
      ASSERT_TRUE(slots.admit(holder.get(), now - seconds(100))) << c.label;
      slots.setState(holder.get(), c.held[i].state, now - seconds(c.held[i].ageSeconds));
      holders.push_back(std::move(holder));
    }
    SlotHolder newcomer;
    newcomer.address = c.newcomer;
    EXPECT_EQ(slots.admit(&newcomer, now), c.admitted) << c.label;
    for (size_t i = 0; i < c.held.size(); ++i) {
      const bool expected = static_cast<int32_t>(i) == c.evicted;
      EXPECT_EQ(evictions[i], expected ? 1 : 0) << c.label << ": holder " << i;
      EXPECT_EQ(holders[i]->evicted, expected) << c.label << ": holder " << i;
    }
    const uint32_t expectedHeld =
        static_cast<uint32_t>(c.held.size()) + (c.admitted ? 1 : 0) - (c.evicted >= 0 ? 1 : 0);
    EXPECT_EQ(slots.held(), expectedHeld) << c.label;
    // An evicted holder's own release later changes nothing.
    if (c.evicted >= 0) slots.release(holders[c.evicted].get());
    EXPECT_EQ(slots.held(), expectedHeld) << c.label;
  }
}

}  // namespace
