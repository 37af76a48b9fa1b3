// The 8-byte word scans (zcf/word_scan.h) that the plain C++ form of the block scans is made
// of, against a byte-by-byte search. A file of its own: the words are tested apart from the
// blocks, on every build.
#include "tests/reference/word_scan.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zcf {
namespace {

// The index the word tests must find: the first byte of w below n, or equal to c; 8 for none.
size_t first_below(const uint8_t (&bytes)[8], unsigned n) {
  for (size_t i = 0; i < 8; ++i) {
    if (bytes[i] < n) return i;
  }
  return 8;
}

size_t first_equal(const uint8_t (&bytes)[8], uint8_t c) {
  for (size_t i = 0; i < 8; ++i) {
    if (bytes[i] == c) return i;
  }
  return 8;
}

// Words built so that every byte value stands at every place, beside the values that make
// the short form's borrow run (0, the bound, 0x80 and 0xFF), against a byte-by-byte search.
TEST(WordScan, FirstFlaggedByteIsTheFirstMatchingByte) {
  const uint8_t kNeighbours[] = {0x00, 0x01, 0x0D, 0x0E, 0x2C, 0x7F, 0x80, 0xFF};
  for (unsigned value = 0; value < 256; ++value) {
    for (size_t at = 0; at < 8; ++at) {
      for (uint8_t neighbour : kNeighbours) {
        uint8_t bytes[8];
        std::memset(bytes, neighbour, sizeof bytes);
        bytes[at] = static_cast<uint8_t>(value);
        uint64_t w = load_word(bytes);
        for (unsigned n : {1u, 14u, 128u}) {
          ASSERT_EQ(first_flagged(bytes_below(w, n)), first_below(bytes, n))
              << "byte " << value << " at " << at << " among " << int{neighbour} << ", n " << n;
        }
        for (uint8_t c : {uint8_t{','}, uint8_t{'"'}, uint8_t{0}, uint8_t{0xFF}}) {
          ASSERT_EQ(first_flagged(bytes_equal(w, c)), first_equal(bytes, c))
              << "byte " << value << " at " << at << " among " << int{neighbour} << ", c "
              << int{c};
        }
      }
    }
  }
}

TEST(WordScan, StoreIsTheInverseOfLoad) {
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t copy[8] = {};
  store_word(copy, load_word(bytes));
  EXPECT_EQ(std::memcmp(bytes, copy, 8), 0);
}

}  // namespace
}  // namespace zcf
