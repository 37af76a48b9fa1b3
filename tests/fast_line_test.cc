// Where a fast line ends and what build_fast_line() may read. That its records are the
// record builder's for the columns the reader's rule form finds is checked on many lines, through
// the reader, in reader_forms_test.cc.
#include "load/fast_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load/record_builder.h"
#include "zcf/byte_block.h"

namespace load {
namespace {

// The line in a buffer of exactly `n` bytes (n >= its size), the rest `filler`, so that a
// sanitizer finds any read past them.
std::vector<uint8_t> buffered(const std::string& line, size_t n, char filler = 'x') {
  std::vector<uint8_t> bytes(n, static_cast<uint8_t>(filler));
  std::copy(line.begin(), line.end(), bytes.begin());
  return bytes;
}

FastLine build(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out(kMaxCityRecord + zcf::kMaxBlockSize);
  return build_fast_line(bytes.data(), bytes.size(), 481, out.data());
}

// Twelve columns whose twelfth comma is byte `at`, the first column long enough for it.
std::string twelve_commas_ending_at(size_t at) {
  return std::string(at - 11, 'a') + std::string(12, ',');
}

TEST(FastLine, TakesThroughTheTwelfthCommaWithinTheMarkedBytes) {
  struct Case {
    std::string line;
    size_t taken;
  };
  const Case cases[] = {
      {"Lof Lus,Febij,751065,'03,7106,Sewuwa,64,-120,2180,BOT,,,\r\n", 56},
      {"Lof Lus,Febij,751065,'03,7106,Sewuwa,64,-120,2180,BOT,,,\"a, note\"\r\n", 56},
      {std::string(12, ','), 12},
      {twelve_commas_ending_at(kFastLineMarked - 1), kFastLineMarked},
      {twelve_commas_ending_at(kFastLineMarked), 0},        // one byte too far in
      {"a,b,c,d,e,f,g,h,i,j,k\r\nl,m,\r\n", 0},             // eleven commas, then the line's end
      {"\"Lof, Lus\",Febij,1,2,3,4,5,6,7,8,9,10,\r\n", 0},  // a quoted column
      {"Lof\rLus,Febij,1,2,3,4,5,6,7,8,9,10,\r\n", 0},      // a CR inside a column
      {std::string("Lof\0Lus,", 8) + std::string(11, ','), 0},  // a byte 0
      {"Lof\tLus" + std::string(12, ','), 0},                   // a control byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build(buffered(c.line, kFastLineReach)).taken, c.taken) << c.line;
  }
  // A line the buffer does not hold far enough is left to the rule form.
  EXPECT_EQ(build(buffered(std::string(12, ','), kFastLineReach - 1)).taken, 0u);
}

// Whatever the line, nothing past kFastLineReach bytes is read: lines with commas missing,
// which run the walk to the end of the marks, lines of apostrophes, and lines of long
// columns, each in a buffer of exactly that size.
TEST(FastLine, ReadsNothingPastItsReach) {
  for (char filler : {'x', '\'', ',', '"', '\n'}) {
    for (const std::string& line :
         {std::string(), std::string(11, ','), std::string(12, '\''), std::string(140, '\''),
          std::string(5, ',') + std::string(120, 'a') + std::string(7, ','),
          twelve_commas_ending_at(kFastLineMarked - 1)}) {
      std::vector<uint8_t> bytes = buffered(line.substr(0, kFastLineReach), kFastLineReach, filler);
      FastLine fast = build(bytes);
      EXPECT_LE(fast.taken, kFastLineMarked);
    }
  }
}

}  // namespace
}  // namespace load
