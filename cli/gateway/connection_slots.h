#pragma once
// The gateway's connection slots: at most `capacity` connections at once,
// and at most `perAddress` of them from one address, so that one client
// cannot take them all. A connection that finds no slot free takes the slot
// of one that only waits, from its own address when that address has its
// share already: an idle kept-alive connection first, then the one longest
// in its request head (a slow sender). Only when every slot is serving a
// request is the newcomer refused, and the server answers it 503.
//
// I/O thread only (see gateway_hub.h). The table points to holders it does
// not own: each connection releases its holder before the holder goes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class SlotState : uint8_t {
  Head,  // reading a request head (a new connection's first, or a kept one's next)
  Idle,  // kept alive after a response, no byte of the next request yet
  Busy,  // serving a request, or a viewer's WebSocket
};

struct SlotHolder {
  using Clock = std::chrono::steady_clock;
  std::string address;  // the client's, as the table compares them
  SlotState state = SlotState::Head;
  Clock::time_point since{};  // when it took its state
  bool evicted = false;       // its slot went to a newer connection: it is to end
  // Called once at eviction: cancels what the connection waits for.
  std::function<void()> evict;
};

class ConnectionSlots {
 public:
  using Clock = SlotHolder::Clock;

  ConnectionSlots(uint32_t capacity, uint32_t perAddress);

  // True when `holder` (in state Head) now has a slot; a waiting holder may
  // have been evicted for it (marked, out of the table, its evict() called).
  // False: the table is left as it was.
  bool admit(SlotHolder* holder, Clock::time_point now);
  void setState(SlotHolder* holder, SlotState state, Clock::time_point now);
  // The holder's slot is free again; nothing for one already evicted.
  void release(SlotHolder* holder);

  uint32_t held() const { return static_cast<uint32_t>(holders_.size()); }
  uint32_t heldBy(const std::string& address) const;

 private:
  // The waiting holder to give way, of `address` only when it is given; null when none waits.
  SlotHolder* victim(const std::string* address) const;

  uint32_t capacity_;
  uint32_t perAddress_;
  std::vector<SlotHolder*> holders_;  // admitted and not evicted nor released
};
