// The city line as zcfdump writes nearly all of them, read and built in one pass.
//
// Outside quotes, a column that ends at a comma before any byte the reader's steps give a
// meaning to (a double quote, a control byte, which takes in CR, LF and the byte 0) holds
// only bytes that are simply stored and apostrophes, which are stored as read except one at
// its very start, which is dropped. A line whose value columns are all such columns
// needs no step at all: the bytes between its commas are the columns. Such a plain line is
// marked once, its columns found from the marks alone and put straight into the city record,
// each text copied once and each number read where it stands. Any other line is left to the
// reader's steps and the record builder, which give the same record for a plain line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zcf/city.h"

namespace load {

// What build_plain_line() found.
struct PlainLine {
  size_t taken = 0;        // bytes of the text through its last value comma; 0: none
  size_t record_size = 0;  // of the city record built
  size_t name_size = 0;    // of column 0's text, which begins the payload's string area
};

// A plain line's commas must lie within its first kPlainLineMarked bytes, the two 64-bit
// words of marks that build_plain_line() keeps; with what the columns' copies may read
// behind them, kPlainLineReach bytes must be buffered. The two bytes behind the last value
// comma, where a line without a note ends, are among them.
inline constexpr size_t kPlainLineMarked = 128;
static_assert(kPlainLineMarked == 2 * 64 && kPlainLineMarked > zcf::kValueColumns);
inline constexpr size_t kPlainLineReach = kPlainLineMarked + 48;

// Builds at `out` (room: kMaxCityRecord + zcf::kMaxBlockSize) the city record of the plain
// line at the start of the n bytes at `bytes`, with city_id and no note id (zcf::NO_NOTE),
// when n >= kPlainLineReach: `taken` is then what the reader's steps would read of it up to
// its last value comma, and the record is build_city_record_padded() of the column texts they
// would find there. Otherwise (no plain line, or too long) `taken` is 0, and `out` holds
// scraps.
PlainLine build_plain_line(const uint8_t* bytes, size_t n, uint16_t city_id, uint8_t* out);

}  // namespace load
