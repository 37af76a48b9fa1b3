// The short forms of the word tests, which the tools never run: each is a few arithmetic
// steps over a word, exact in its first flag only. tests/word_scan_test.cc holds them to a
// byte-by-byte search.
#pragma once

#include <bit>
#include <cstdint>

#include "zcf/word_scan.h"

namespace zcf {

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

}  // namespace zcf
