#include "load/number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace load {
namespace {

struct NumberCase {
  std::string text;
  int32_t value;
  uint16_t slot;
};

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(NumberValue, Table) {
  const NumberCase cases[] = {
      // Decimal digits, blanks and signs.
      {"", 0, 0},
      {"0", 0, 0},
      {"60", 60, 60},
      {"   42", 42, 42},
      {"+42", 42, 42},
      {"-42", -42, 0xFFD6},
      {"  -5", -5, 0xFFFB},
      {"-0", 0, 0},
      {"70000", 70000, 4464},
      {"-32768", -32768, 0x8000},
      {"65535", 65535, 0xFFFF},
      {"007", 7, 7},
      {std::string(254, '0') + "9", 9, 9},
      {std::string(255, '9'), 0, 0},
      {"-" + std::string(254, '9'), 0, 0},
      // The range is checked with the sign.
      {"2147483647", kMax, 0xFFFF},
      {"+2147483647", kMax, 0xFFFF},
      {"2147483648", 0, 0},
      {"-2147483648", kMin, 0},
      {"-2147483649", 0, 0},
      {"4294967296", 0, 0},
      {"99999999999999999999", 0, 0},
      // Anything else is 0.
      {"\t42", 0, 0},
      {"42 ", 0, 0},
      {"4 2", 0, 0},
      {"- 42", 0, 0},
      {"--1", 0, 0},
      {"+-1", 0, 0},
      {"+", 0, 0},
      {"-", 0, 0},
      {"   ", 0, 0},
      {"12a", 0, 0},
      {"1.5", 0, 0},
      {"1e3", 0, 0},
      {"0x1F", 0, 0},
      // The dollar form.
      {"$1F", 31, 31},
      {"$1f", 31, 31},
      {"$0000000001F", 31, 31},
      {"$00000000000", 0, 0},
      {"$FFFFFFFF", -1, 0xFFFF},
      {"$12345678", 0x12345678, 0x5678},
      {"$123456789", 0, 0},
      {"$80000000", kMin, 0},
      {"-$80000000", kMin, 0},
      {"-$FFFFFFFF", 1, 1},
      {"-$1", -1, 0xFFFF},
      {"+$10", 16, 16},
      {"  $10", 16, 16},
      {"$", 0, 0},
      {"-$", 0, 0},
      {"$ 10", 0, 0},
      {"$-1", 0, 0},
      {"$1G", 0, 0},
      {"$10 ", 0, 0},
      {"$$1", 0, 0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(number_value(c.text), c.value);
    EXPECT_EQ(number_slot(c.text), c.slot);
  }
}

}  // namespace
}  // namespace load
