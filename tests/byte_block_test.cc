// The block scans of zcf/byte_block.h against a byte-by-byte search, in the form this build
// takes (SSE2, or plain C++ under ZCF_PORTABLE): the one unit that has a form per
// processor, so its tests run once per form.
#include "zcf/byte_block.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zcf {
namespace {

// The form this build scans with: ZCF_PORTABLE must give the plain one, which one CI build
// relies on to run every test on it.
TEST(ByteBlock, FormIsTheOneBuilt) {
#if defined(ZCF_PORTABLE)
  EXPECT_EQ(kBlockSize, 8u) << kBlockForm;
#elif defined(__SSE2__)
  EXPECT_EQ(kBlockSize, 16u) << kBlockForm;
#endif
  EXPECT_LE(kBlockSize, kMaxBlockSize);
}

// Every byte value at every place of a block, among neighbours that make borrows and sign
// bits run (0, the bounds, 0x7F, 0x80, 0xFF): the first match, whether there is one, and the
// bit of every matching byte are what a byte-by-byte search finds.
TEST(ByteBlock, FirstMatchIsTheFirstMatchingByte) {
  const uint8_t kNeighbours[] = {0x00, 0x01, 0x0D, 0x0E, 0x22, 0x2C, 0x7F, 0x80, 0xFF};
  for (unsigned value = 0; value < 256; ++value) {
    for (size_t at = 0; at < kBlockSize; ++at) {
      for (uint8_t neighbour : kNeighbours) {
        uint8_t bytes[kBlockSize];
        std::memset(bytes, neighbour, sizeof bytes);
        bytes[at] = static_cast<uint8_t>(value);
        Block b = load_block(bytes);
        for (unsigned n : {1u, 14u, 128u}) {
          size_t want = kBlockSize;
          for (size_t i = kBlockSize; i-- > 0;) {
            if (bytes[i] < n) want = i;
          }
          uint32_t bits = 0;
          for (size_t i = 0; i < kBlockSize; ++i) bits |= uint32_t{bytes[i] < n} << i;
          ASSERT_EQ(first_match(bytes_below(b, n)), want) << value << " at " << at << ", n " << n;
          ASSERT_EQ(any_match(bytes_below(b, n)), want < kBlockSize);
          ASSERT_EQ(match_bits(bytes_below(b, n)), bits) << value << " at " << at << ", n " << n;
        }
        for (uint8_t c : {uint8_t{','}, uint8_t{'"'}, uint8_t{0}, uint8_t{0xFF}}) {
          size_t want = kBlockSize;
          for (size_t i = kBlockSize; i-- > 0;) {
            if (bytes[i] == c) want = i;
          }
          Matches both = bytes_equal(b, c) | bytes_equal(b, static_cast<uint8_t>(neighbour ^ 1));
          size_t either = kBlockSize;
          for (size_t i = kBlockSize; i-- > 0;) {
            if (bytes[i] == c || bytes[i] == (neighbour ^ 1)) either = i;
          }
          uint32_t bits = 0;
          for (size_t i = 0; i < kBlockSize; ++i) bits |= uint32_t{bytes[i] == c} << i;
          ASSERT_EQ(first_match(bytes_equal(b, c)), want) << value << " at " << at << ", c " << +c;
          ASSERT_EQ(first_match(both), either);
          ASSERT_EQ(match_bits(bytes_equal(b, c)), bits) << value << " at " << at << ", c " << +c;
        }
      }
    }
  }
}

TEST(ByteBlock, StoreIsTheInverseOfLoad) {
  uint8_t bytes[kBlockSize];
  for (size_t i = 0; i < kBlockSize; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 1);
  uint8_t copy[kBlockSize] = {};
  store_block(copy, load_block(bytes));
  EXPECT_EQ(std::memcmp(bytes, copy, kBlockSize), 0);
}

}  // namespace
}  // namespace zcf
