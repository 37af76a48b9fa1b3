// A text's lines as the load tool's reader gives them: each city line's value column texts,
// whether a note follows, and the note; and how the reading ended. read_by_rule() reads them
// with the reader's rule form alone, which the fast form is held to (reader_forms_test.cc,
// fuzz/csv_fuzz.cc); the rule form itself is held to its table of cases (csv_reader_test.cc).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "load/csv_reader.h"
#include "zcf/city.h"
#include "zcf/memory_file.h"

namespace zcftest {

struct ReadLine {
  std::array<std::string, zcf::kValueColumns> columns;
  bool has_note = false;
  std::string note;

  bool operator==(const ReadLine&) const = default;
};

struct TextRead {
  std::vector<ReadLine> lines;
  bool ended_by_short_line = false;  // a line with fewer than two commas
  bool note_too_long = false;        // the last line's note passed the limit; it is left empty
  bool failed = false;               // a read of the text failed, which none here should

  bool operator==(const TextRead&) const = default;
};

// Reads the note the last city line announced into `line` (by the fast form or the rule
// form alone) and adds the line to `result`; false when the note was too long, which ends the
// reading.
inline bool add_line(load::CsvReader& reader, bool fast, ReadLine line, TextRead* result) {
  line.has_note = reader.has_note();
  if (line.has_note) {
    if (fast ? reader.read_note_fast() : reader.read_note()) result->failed = true;
    if (reader.note_too_long()) {
      result->lines.push_back(line);
      result->note_too_long = true;
      return false;
    }
    line.note = reader.note();
  }
  result->lines.push_back(line);
  return true;
}

// The lines of `text` read by read_city_line_by_rule() and read_note() alone.
inline TextRead read_by_rule(std::string_view text,
                             size_t buffer_size = load::TextInput::kDefaultBufferSize) {
  zcf::os::MemoryFile file(text);
  load::CsvReader reader(buffer_size);
  reader.attach(file.file());
  TextRead result;
  for (;;) {
    load::Line found;
    if (reader.read_city_line_by_rule(&found)) result.failed = true;
    if (found == load::Line::kEndOfText) break;
    if (found == load::Line::kTooShort) {
      result.ended_by_short_line = true;
      break;
    }
    ReadLine line;
    for (int k = 0; k < zcf::kValueColumns; ++k)
      line.columns[static_cast<size_t>(k)] = reader.column(k);
    if (!add_line(reader, false, line, &result)) break;
  }
  return result;
}

}  // namespace zcftest
