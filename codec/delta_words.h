#pragma once
// Word-at-a-time helpers for the screen's delta passes, shared by the agent
// (which applies them) and the viewer (which undoes them). Both machines are
// little-endian, so within a loaded word the unit to the right on screen sits
// in the higher bits.
//
// The agent works in the word of its target (DeltaWord: 32 bits on the
// handheld's 32-bit ARM, 64 on a 64-bit host), on buffers aligned to it; the
// viewer always in 64 bits, at any alignment.
#include <cstdint>
#include <cstring>
#include <type_traits>

using DeltaWord = std::conditional_t<sizeof(void*) >= 8, uint64_t, uint32_t>;

// A load or store at an address known to be aligned to the word, so that a
// target without unaligned access still makes it one instruction.
#if defined(__GNUC__)
#define DELTA_ASSUME_ALIGNED(p, n) __builtin_assume_aligned(p, n)
#else
#define DELTA_ASSUME_ALIGNED(p, n) (p)
#endif

template <typename Word>
inline Word loadAligned(const uint8_t* p) {
  Word v;
  std::memcpy(&v, DELTA_ASSUME_ALIGNED(p, sizeof(Word)), sizeof v);
  return v;
}

template <typename Word>
inline void storeAligned(uint8_t* p, Word v) {
  std::memcpy(DELTA_ASSUME_ALIGNED(p, sizeof(Word)), &v, sizeof v);
}

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Each unit (a byte, or a 16-bit pixel) becomes the XOR of itself and every
// unit to its right in the word: the horizontal pass undone within a word.
template <uint32_t UnitBits, typename Word = uint64_t>
inline Word suffixXor(Word v) {
  if (UnitBits == 8) v ^= v >> 8;
  v ^= v >> 16;
  // Widened first, so that a 32-bit word never sees a shift by its own width.
  if (sizeof(Word) == 8) v ^= static_cast<Word>(static_cast<uint64_t>(v) >> 32);
  return v;
}

// The word with every unit set to 1: multiplying a unit value by it spreads
// the value to every unit.
template <uint32_t UnitBits, typename Word>
constexpr Word unitSpread() {
  Word spread = 0;
  for (uint32_t shift = 0; shift < 8 * sizeof(Word); shift += UnitBits) spread |= Word{1} << shift;
  return spread;
}
