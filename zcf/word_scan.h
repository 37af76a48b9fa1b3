// Scanning bytes eight at a time in plain C++: a 64-bit word is loaded, tested for the bytes
// that matter in a few arithmetic steps, and the first of them found from the word's mask.
// The text and note loops of both tools meet one such byte in dozens, so most words need no
// more than the test.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zcf {

inline constexpr uint64_t kByteOnes = 0x0101010101010101u;

inline uint64_t load_word(const void* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline void store_word(void* p, uint64_t w) {
  std::memcpy(p, &w, sizeof w);
}

// A mask whose first flag in memory order marks the first byte of w below n (n <= 128); 0
// when no byte is. Only that first flag counts: on a little-endian machine the short form
// may also flag bytes after it, through the borrow of the subtraction, but never one before.
// On a big-endian machine "after" is the wrong end, so each byte is tested exactly.
inline uint64_t bytes_below(uint64_t w, unsigned n) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  if constexpr (std::endian::native == std::endian::little) {
    return (w - kByteOnes * n) & ~w & ~kLow7;
  } else {
    return ~(((w & kLow7) + kByteOnes * (128 - n)) | w) & ~kLow7;
  }
}

inline uint64_t bytes_equal(uint64_t w, uint8_t c) {
  return bytes_below(w ^ (kByteOnes * c), 1);
}

// The index in memory order of the first flagged byte of a mask; 8 when it is 0.
inline size_t first_flagged(uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(mask)) / 8;
  } else {
    return static_cast<size_t>(std::countl_zero(mask)) / 8;
  }
}

}  // namespace zcf
