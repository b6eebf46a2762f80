/*
 * Keeps the connection table within its two limits by evicting a waiting holder when a newcomer
 * finds no room. admit counts the holders, victim chooses by the states and times that setState
 * keeps current, and release takes the chosen one out.
 */
#include "cli/gateway/connection_slots.h"

#include <algorithm>

ConnectionSlots::ConnectionSlots(uint32_t capacity, uint32_t perAddress)
    : capacity_(capacity), perAddress_(perAddress) {}

uint32_t ConnectionSlots::heldBy(const std::string& address) const {
  return static_cast<uint32_t>(std::count_if(holders_.begin(), holders_.end(),
                                             [&](const SlotHolder* h) { return h->address == address; }));
}

SlotHolder* ConnectionSlots::victim(const std::string* address) const {
  SlotHolder* oldestIdle = nullptr;
  SlotHolder* oldestHead = nullptr;
  for (SlotHolder* holder : holders_) {
    if (holder->state == SlotState::Busy) continue;
    if (address != nullptr && holder->address != *address) continue;
    SlotHolder*& oldest = holder->state == SlotState::Idle ? oldestIdle : oldestHead;
    // Strictly earlier, so of two equal times the holder admitted first goes.
    if (oldest == nullptr || holder->since < oldest->since) oldest = holder;
  }
  return oldestIdle != nullptr ? oldestIdle : oldestHead;
}

bool ConnectionSlots::admit(SlotHolder* holder, Clock::time_point now) {
  const bool addressFull = heldBy(holder->address) >= perAddress_;
  if (addressFull || held() >= capacity_) {
    // With perAddress 2 and both of an address's holders Busy, its third connection is refused
    // even while other addresses have idle ones.
    SlotHolder* giving = victim(addressFull ? &holder->address : nullptr);
    if (giving == nullptr) return false;
    giving->evicted = true;
    // Removed before evict() runs, so a release() from inside the callback finds nothing to do.
    release(giving);
    if (giving->evict) giving->evict();
  }
  holder->state = SlotState::Head;
  holder->since = now;
  holders_.push_back(holder);
  return true;
}

void ConnectionSlots::setState(SlotHolder* holder, SlotState state, Clock::time_point now) {
  holder->state = state;
  holder->since = now;
}

void ConnectionSlots::release(SlotHolder* holder) {
  holders_.erase(std::remove(holders_.begin(), holders_.end(), holder), holders_.end());
}
