// The rule form of a number column's value (load/number.h), out of line: the fast form is
// inline there.
#include "load/number.h"

#include <cstddef>

namespace load {
namespace {

constexpr int kNotHex = -1;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return kNotHex;
}

bool parse_hex(std::string_view digits, uint32_t* value) {
  size_t significant = 0;
  uint32_t v = 0;
  for (char c : digits) {
    int d = hex_digit(c);
    if (d == kNotHex) return false;
    if (v != 0 || d != 0) ++significant;
    if (significant > 8) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

// The magnitude is capped at 2^31, the largest a negative value can have, so any number of
// digits is checked without overflow.
bool parse_decimal(std::string_view digits, bool negative, uint32_t* magnitude) {
  constexpr uint64_t kNegativeLimit = uint64_t{1} << 31;
  const uint64_t limit = negative ? kNegativeLimit : kNegativeLimit - 1;
  uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > limit) return false;
  }
  *magnitude = static_cast<uint32_t>(v);
  return true;
}

// Fast path of number_value() for the form zcfdump writes: one to nine decimal digits, a minus
// sign before them or none. Nine digits cannot leave the 32-bit range, so none needs the range
// test of parse_decimal(), and the value is what the full rule gives. False for any other
// text, which then takes the full rule.
bool short_decimal(std::string_view text, int32_t* value) {
  size_t n = text.size();
  size_t i = n > 0 && text[0] == '-' ? 1 : 0;
  if (n - i == 0 || n - i > 9) return false;
  int32_t v = 0;
  for (; i < n; ++i) {
    auto digit = static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0');
    if (digit > 9) return false;
    v = v * 10 + static_cast<int32_t>(digit);
  }
  *value = text[0] == '-' ? -v : v;
  return true;
}

}  // namespace

int32_t number_value(std::string_view text) {
  int32_t value;
  if (short_decimal(text, &value)) return value;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string_view rest = text.substr(i);
  if (rest.empty()) return 0;

  uint32_t magnitude = 0;
  bool ok = rest.front() == '$' ? parse_hex(rest.substr(1), &magnitude)
                                : parse_decimal(rest, negative, &magnitude);
  if (!ok) return 0;
  // Unsigned negation, then the 32-bit pattern read as signed: this is how $80000000 and
  // -2147483648 both come out as the most negative value.
  uint32_t pattern = negative ? 0u - magnitude : magnitude;
  return static_cast<int32_t>(pattern);
}

}  // namespace load
