// The value of a number column, read from its text.
//
// Leading blanks (byte 32 only) are skipped, then one optional sign, then either decimal
// digits or a dollar sign and hexadecimal digits, running to the end of the text:
//   - decimal: the value with its sign must lie in the signed 32-bit range;
//   - hexadecimal: one to eight digits not counting leading zeros, taken as a 32-bit pattern
//     and negated after a minus sign.
// Any other text, the empty one included, is 0.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zcf/word_scan.h"

namespace load {

int32_t number_value(std::string_view text);

// Whether the text is a number by the rule above (the empty text is none), and its value:
// number_value() is that value, 0 for any other text. Returned as a value, which a caller
// keeps in registers.
struct NumberReading {
  bool is_number = false;
  int32_t value = 0;
};
NumberReading read_number(std::string_view text);

// The fast form of number_value(), for a text behind which 8 more bytes may be read (as behind
// the reader's columns), and which is one to eight decimal digits with a minus sign before
// them or none, the form zcfdump writes: the same value, without a loop or a branch whose
// way a branch predictor could not guess for numbers of scattered lengths and signs. Inline,
// since the record builder asks it for every number column. False for any other text.
//
// The digits are loaded as one word, first digit in the low byte, and shifted up so that the
// last digit lands in the top byte; the bytes shifted in below become '0', leading zeros that
// change nothing. The word is a number when every byte is a digit: its high half 3 and, with
// 6 added, still 3 (no carry can cross a byte then, since none exceeds 0x3F). Its value is
// then summed by multiplies on all lanes at once: the digits into pairs, then the four pairs,
// weighted, into the word's top half.
inline bool short_decimal_fast(std::string_view text, int32_t* value) {
  if constexpr (std::endian::native != std::endian::little) return false;
  size_t n = text.size();
  // text[0] may be read even when the text is empty: the bytes behind it are there.
  auto sign = static_cast<size_t>(text.data()[0] == '-') & static_cast<size_t>(n != 0);
  size_t digits = n - sign;
  if (digits - 1 >= 8) return false;  // none, or more than eight
  constexpr uint64_t kZeros = 0x3030303030303030u;
  constexpr uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0u;
  auto pad = static_cast<unsigned>(8 * (8 - digits));
  uint64_t word = zcf::load_word(text.data() + sign) << pad;
  word |= kZeros & ((uint64_t{1} << pad) - 1);
  if ((word & kHighHalves) != kZeros || ((word + 0x0606060606060606u) & kHighHalves) != kZeros) {
    return false;
  }
  uint64_t v = word - kZeros;
  v = (v * 10) + (v >> 8);  // each even byte: the pair of digits it begins, 0 to 99
  v = (((v & 0x000000FF000000FFu) * (100 + (uint64_t{1000000} << 32))) +
       (((v >> 16) & 0x000000FF000000FFu) * (1 + (uint64_t{10000} << 32)))) >>
      32;
  auto magnitude = static_cast<int32_t>(v);
  *value = sign != 0 ? -magnitude : magnitude;
  return true;
}

// number_value() of a text behind which 8 more bytes may be read.
inline int32_t number_value_fast(std::string_view text) {
  int32_t value;
  return short_decimal_fast(text, &value) ? value : number_value(text);
}

// What a record's number slot keeps of a column text, behind which 8 more bytes may be read:
// the low 16 bits of its value.
inline uint16_t number_slot_fast(std::string_view text) {
  return static_cast<uint16_t>(static_cast<uint32_t>(number_value_fast(text)) & 0xFFFFu);
}

}  // namespace load
