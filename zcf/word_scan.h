// The word operations under the portable block form (zcf/byte_block.h): a 64-bit word loaded
// and stored in plain C++, and the first flagged byte of a mask over it. The number reader
// and the writer's table of numbers load and store words of their own with them.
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

// The index in memory order of the first flagged byte of a mask; 8 when it is 0.
inline size_t first_flagged(uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(mask)) / 8;
  } else {
    return static_cast<size_t>(std::countl_zero(mask)) / 8;
  }
}

}  // namespace zcf
