// The guess at a text's character set that the check gives, and says is a guess: UTF-8 when
// every byte above 127 stands in a valid UTF-8 sequence; CP1252 (or Latin-1) when bytes
// appear that CP850 gives to box drawing (which no city's name holds) and CP1252 to letters.
// Cheap: a look at each byte once.
#pragma once

#include <string_view>

namespace check {

enum class Bytes {
  kAscii,  // no byte above 127
  kUtf8,   // non-ASCII, all in valid UTF-8 sequences
  kOther,  // non-ASCII, not UTF-8
};

// Whether any byte of the text is above 127.
bool any_high_byte(std::string_view text);

// `cut`: the text may have been cut short, and a sequence cut off at its end counts as valid.
Bytes classify_bytes(std::string_view text, bool cut);

// True when the text holds a byte that is box drawing in CP850 and a letter or sign in
// CP1252.
bool has_cp850_box_drawing(std::string_view text);

}  // namespace check
