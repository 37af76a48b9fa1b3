// The fast line: the city line as zcfdump writes nearly all of them, read and built into its
// city record in one pass. The reader's fast form (CsvReader::read_city_line_fast()) stands
// on it; it needs neither the reader's state nor its rule form.
//
// Outside quotes, a column that ends at a comma before any byte the reader's rules give a
// meaning to (a double quote, a control byte, which takes in CR, LF and the byte 0) holds
// only bytes that are simply stored and apostrophes, which are stored as read except one at
// its very start, which is dropped. A line whose value columns are all such columns
// needs no step at all: the bytes between its commas are the columns. Such a fast line is
// marked once, its columns found from the marks alone and put straight into the city record,
// each text copied once and each number read where it stands. Any other line is left to the
// reader's rule form and the record builder, which give the same record for a fast line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zcf/city.h"

namespace load {

// What build_fast_line() found.
struct FastLine {
  size_t taken = 0;        // bytes of the text through its last value comma; 0: none
  size_t record_size = 0;  // of the city record built
  size_t name_size = 0;    // of column 0's text, which begins the payload's string area
};

// A fast line's commas must lie within its first kFastLineMarked bytes, the two 64-bit
// words of marks that build_fast_line() keeps; with what the columns' copies may read
// behind them, kFastLineReach bytes must be buffered. The two bytes behind the last value
// comma, where a line without a note ends, are among them.
inline constexpr size_t kFastLineMarked = 128;
static_assert(kFastLineMarked == 2 * 64 && kFastLineMarked > zcf::kValueColumns);
inline constexpr size_t kFastLineReach = kFastLineMarked + 48;

// Builds at `out` the city record of the fast line at the start of the n bytes at `bytes`,
// with city_id and no note id (zcf::NO_NOTE), when n >= kFastLineReach: `taken` is then what
// the reader's rule form would read of it up to its last value comma, and the record is
// build_city_record_fast() of the column texts it would find there. Otherwise (no fast
// line, or too long) `taken` is 0, and what `out` holds counts for nothing. May write up to
// zcf::kMaxBlockSize bytes past kMaxCityRecord.
FastLine build_fast_line(const uint8_t* bytes, size_t n, uint16_t city_id, uint8_t* out);

// build_fast_line() for a reader with a listener (the check): it also declines a line on
// which the rule form would tell of an event, or whose columns the check must see as texts:
// a column that begins with an apostrophe before anything but a 0 or a second apostrophe (the
// two that zcfdump writes for the drop), a number column that is neither empty nor up to eight
// decimal digits whose value a slot holds as it is.
FastLine build_checked_fast_line(const uint8_t* bytes, size_t n, uint16_t city_id, uint8_t* out);

}  // namespace load
