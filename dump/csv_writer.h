// Writing one city as a line of the city CSV. The rules of the line are here, in this
// header, once.
//
// The value columns, each followed by a comma, then the note column and CR LF:
//  - a text is written as it is, unless it holds a comma, a double quote, a CR or a LF: then
//    it is enclosed in double quotes with every double quote doubled, so that each city stays
//    one CSV record for any reader;
//  - a text that begins with an apostrophe gets that apostrophe doubled (inside the quotes
//    when quoted), because the reader drops one apostrophe at the start of a column;
//  - in columns 2 and 3 an unquoted text that begins with the digit 0 gets a leading
//    apostrophe, so that spreadsheets keep the zero;
//  - a number is written in decimal, signed;
//  - the note, when the city has one, is enclosed in double quotes with double quotes
//    doubled and CR bytes left out, so a stored CR LF line break becomes a bare LF.
//
// Two forms write the same bytes, and every change to the rules starts from the first:
//   - the rule form, the names ending in _by_rule: a column at a time, each rule above
//     written as it reads, reading nothing but what it writes. The fast form hands it what
//     it meets only rarely (a payload too short for its slots), and the tests hold the fast
//     form to it byte for byte. Its note column, which the tool never needs, is the tests'
//     (tests/reference/note_column.h).
//   - the fast form, the names ending in _fast: whole blocks (zcf/byte_block.h) at a time,
//     so it reads and writes a little past what it uses: see kReadSlack and what each
//     function says it may write. A text longer than two blocks or in need of quotes takes a
//     slower path of its own inside it (write_long_text(), with its figure); a number, a
//     table of the small ones (with its figure).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zcf/byte_block.h"
#include "zcf/city.h"

namespace dump {

// The most one text column can take: every byte a doubled quote, two enclosing quotes, a
// doubled apostrophe or leading-zero apostrophe, and the comma.
inline constexpr size_t kMaxColumnBytes = 2 * zcf::kMaxText + 2 + 1 + 1;
inline constexpr size_t kMaxColumnsBytes = zcf::kValueColumns * kMaxColumnBytes;
// The size of a destination for the fast writer of the value columns: their most, and one
// block it may store past them.
inline constexpr size_t kColumnsSize = zcf::block_store_size(kMaxColumnsBytes);

// The fast writers may read this many bytes past the end of a payload or a note; those bytes
// never change what is written. The dump's read windows keep them readable behind every
// byte they hold.
inline constexpr size_t kReadSlack = zcf::kMaxBlockSize;

// Columns 2 and 3 are written with a leading apostrophe when they begin with the digit 0,
// so that spreadsheets keep the zero.
inline constexpr bool keeps_leading_zero(int k) {
  return k == 2 || k == 3;
}
static_assert(zcf::is_text_column(2) && zcf::is_text_column(3));

inline constexpr std::string_view kNoteNotFound = "Note not found";
inline constexpr std::string_view kLineEnd = "\r\n";

// Writes the value columns, each with its comma, at out (kColumnsSize bytes); returns the
// bytes written, at most kMaxColumnsBytes. May read kReadSlack bytes past the payload.
size_t write_value_columns_fast(const zcf::CityRecord& city, char* out);

// Writes the quoted note and the line end at out (note_column_size(size) bytes, which is a
// block more than the most it writes). May read kReadSlack bytes past the note.
size_t write_note_column_fast(const uint8_t* note, size_t size, char* out);
inline constexpr size_t note_column_size(size_t size) {
  return zcf::block_store_size(2 * size + 4);
}

// The rule form.
// Text column k (text and comma) at out; returns the bytes written (at most kMaxColumnBytes).
size_t write_text_column_by_rule(int k, std::string_view text, char* out);
// The value columns, each read through city.text() and city.number(), at out
// (kMaxColumnsBytes bytes).
size_t write_value_columns_by_rule(const zcf::CityRecord& city, char* out);

}  // namespace dump
