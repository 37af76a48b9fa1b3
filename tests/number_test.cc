// The number rule of the number columns (load/number.h), in a table, and its fast form
// against its rule form. A file of its own: the one rule that turns a column text into a slot.
#include "load/number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tests/reference/record.h"

namespace load {
namespace {

struct NumberCase {
  std::string text;
  int32_t value;
  uint16_t slot;
};

// A text with 8 bytes behind it that may be read, as behind the reader's columns.
class Padded {
 public:
  explicit Padded(const std::string& text) : bytes_(text + "9-999999") {}
  std::string_view view() const { return std::string_view(bytes_).substr(0, bytes_.size() - 8); }

 private:
  std::string bytes_;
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
    EXPECT_EQ(number_value_fast(Padded(c.text).view()), c.value);
  }
}

// The padded form reads a whole word from where the digits start: each text here is followed
// by a digit and a minus sign that would change its value if they were ever taken for part
// of it.
TEST(NumberValue, FastFormAgreesWithTheRuleForm) {
  std::vector<std::string> texts;
  for (int v = -32768; v <= 65535; ++v) texts.push_back(std::to_string(v));
  for (int digits = 1; digits <= 10; ++digits) {
    for (char d = '0'; d <= '9'; ++d) {
      std::string run(static_cast<size_t>(digits), d);
      texts.push_back(run);
      texts.push_back("-" + run);
    }
  }
  // Words with one byte that is no digit, among them the bytes next to the digits in the
  // table and those that differ from a digit only in the high half.
  const std::string others("/:+- $\0\xB0\xB9\x7F\xFF", 11);
  for (size_t at = 0; at < 8; ++at) {
    for (char c : others) {
      std::string word = "12345678";
      word[at] = c;
      texts.push_back(word);
      texts.push_back("-" + word.substr(0, at + 1));
    }
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE("text \"" + text + "\"");
    ASSERT_EQ(number_value_fast(Padded(text).view()), number_value(text));
  }
}

}  // namespace
}  // namespace load
