// The rule form of a number column's value (load/number.h). The fast form,
// short_decimal_fast(), is inline there and hands every other text to it.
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
  if (digits.empty()) return false;  // a dollar sign alone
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

// The rule, inlined into both its callers: as a call from number_value() it costs the rule
// a fifth of its time (BM_NumberRule in bench/micro_load_reader.cc, 4.4 against 3.6 ns).
[[gnu::always_inline]] inline NumberReading read(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string_view rest = text.substr(i);
  if (rest.empty()) return {};

  uint32_t magnitude = 0;
  bool ok = rest.front() == '$' ? parse_hex(rest.substr(1), &magnitude)
                                : parse_decimal(rest, negative, &magnitude);
  if (!ok) return {};
  // Unsigned negation, then the 32-bit pattern read as signed: this is how $80000000 and
  // -2147483648 both come out as the most negative value.
  uint32_t pattern = negative ? 0u - magnitude : magnitude;
  return {true, static_cast<int32_t>(pattern)};
}

}  // namespace

NumberReading read_number(std::string_view text) {
  return read(text);
}

int32_t number_value(std::string_view text) {
  return read(text).value;
}

}  // namespace load
