// The character-set guess (check/encoding.h).
#include "check/encoding.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace check {

// Eight bytes at a time: it looks at every text of a ZCF file.
bool any_high_byte(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  uint64_t high = 0;
  size_t i = 0;
  // The words are ORed together, so a high bit once set stays set. 13 bytes make one word and five
  // single bytes.
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    high |= word;
  }
  // Each leftover byte lands in the lowest byte of the word, where the same mask finds its top
  // bit.
  for (; i < n; ++i) high |= static_cast<uint8_t>(p[i]);
  return (high & 0x8080808080808080u) != 0;
}

Bytes classify_bytes(std::string_view text, bool cut) {
  Bytes found = Bytes::kAscii;
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<uint8_t>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Bytes 80 to C1 and F5 to FF cannot begin a sequence and give 0.
    size_t follow = c >= 0xC2 && c <= 0xDF   ? 1
                    : c >= 0xE0 && c <= 0xEF ? 2
                    : c >= 0xF0 && c <= 0xF4 ? 3
                                             : 0;
    if (follow == 0) return Bytes::kOther;
    size_t j = 1;
    if (i + follow >= text.size() && !cut) return Bytes::kOther;
    // When cut, the bytes that are there must still be continuation bytes; j then stops at the
    // text's end.
    for (; j <= follow && i + j < text.size(); ++j) {
      if ((static_cast<uint8_t>(text[i + j]) & 0xC0) != 0x80) return Bytes::kOther;
    }
    found = Bytes::kUtf8;
    i += j;
  }
  return found;
}

// Ask this only of text that is not UTF-8: the lead byte C3 of a UTF-8 e-acute falls in BF-C5 too.
bool has_cp850_box_drawing(std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<uint8_t>(ch);
    // CP850's shades, lines and blocks: B0-B4, B9-BC, BF-C5, C8-CE, D9-DC, DF.
    bool box = (c >= 0xB0 && c <= 0xB4) || (c >= 0xB9 && c <= 0xBC) || (c >= 0xBF && c <= 0xC5) ||
               (c >= 0xC8 && c <= 0xCE) || (c >= 0xD9 && c <= 0xDC) || c == 0xDF;
    if (box) return true;
  }
  return false;
}

}  // namespace check
