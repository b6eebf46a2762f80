#pragma once
// Word-at-a-time helpers for the screen's delta passes, shared by the agent
// (which applies them) and the viewer (which undoes them). Both machines are
// little-endian, so within a loaded word the unit to the right on screen sits
// in the higher bits.
#include <cstdint>
#include <cstring>

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Each unit (a byte, or a 16-bit pixel) becomes the XOR of itself and every
// unit to its right in the word: the horizontal pass undone within a word.
template <uint32_t UnitBits>
inline uint64_t suffixXor(uint64_t v) {
  if (UnitBits == 8) v ^= v >> 8;
  v ^= v >> 16;
  v ^= v >> 32;
  return v;
}
