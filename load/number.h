// The value of a number column, read from its text.
//
// Leading blanks (byte 32 only) are skipped, then one optional sign, then either decimal
// digits or a dollar sign and hexadecimal digits, running to the end of the text:
//   - decimal: the value with its sign must lie in the signed 32-bit range;
//   - hexadecimal: one to eight digits not counting leading zeros, taken as a 32-bit pattern
//     and negated after a minus sign.
// Any other text, the empty one included, is 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace load {

int32_t number_value(std::string_view text);
// The same value, for a text behind which 8 more bytes may be read (as behind the reader's
// columns): the common short number is then read without a loop.
int32_t number_value_padded(std::string_view text);

// What a record's number slot keeps of a column text: the low 16 bits of its value.
inline uint16_t number_slot(std::string_view text) {
  return static_cast<uint16_t>(static_cast<uint32_t>(number_value(text)) & 0xFFFFu);
}
inline uint16_t number_slot_padded(std::string_view text) {
  return static_cast<uint16_t>(static_cast<uint32_t>(number_value_padded(text)) & 0xFFFFu);
}

}  // namespace load
