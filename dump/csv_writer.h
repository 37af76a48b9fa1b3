// Writing one city as a line of the city CSV.
//
// Value columns 0 to 11, each followed by a comma, then the note column and CR LF:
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
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zcf/city.h"

namespace dump {

// The most one text column can take: every byte a doubled quote, two enclosing quotes, a
// doubled apostrophe or leading-zero apostrophe, and the comma.
inline constexpr size_t kMaxColumnBytes = 2 * zcf::kMaxText + 2 + 1 + 1;
inline constexpr size_t kMaxColumnsBytes = zcf::kValueColumns * kMaxColumnBytes;

// Writes text column k (text and comma) at out; returns the bytes written.
size_t write_text_column(int k, std::string_view text, char* out);

// Writes the twelve value columns, each with its comma, at out (room: kMaxColumnsBytes).
size_t write_value_columns(const zcf::CityRecord& city, char* out);

// Writes the quoted note and the line end at out (room: 2 * note size + 4).
size_t write_note_column(const uint8_t* note, size_t size, char* out);

inline constexpr std::string_view kNoteNotFound = "Note not found";
inline constexpr std::string_view kLineEnd = "\r\n";

}  // namespace dump
