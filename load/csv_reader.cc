// The reader's rule form: each rule of load/csv_reader.h as one character is read, and
// nothing else. The fast form is in csv_reader_fast.cc.
#include "load/csv_reader.h"

#include "load/csv_runs.h"

namespace load {

using zcf::Failure;
using zcf::kValueColumns;
using namespace runs;  // NOLINT: the characters read as the reader's own

CsvReader::CsvReader(size_t buffer_size)
    : input_(buffer_size), note_(kNoteSize), note_to_(note_.chars()) {}

void CsvReader::attach(zcf::os::File file) {
  input_.attach(file);
  start_line();
  note_length_ = 0;
  note_too_long_ = false;
}

Failure CsvReader::read_city_line_by_rule(Line* line) {
  if (!line_begun_ && at_end()) {
    *line = Line::kEndOfText;
  } else {
    if (!line_begun_) {
      start_line();
      if (listener_ != nullptr) {
        listener_->heard(ReadEvent::kCityLineStarts, input_.position(), -1);
      }
    }
    *line = read_line() ? Line::kCity : Line::kTooShort;
  }
  return input_.failure();
}

Failure CsvReader::read_note(char* to) {
  start_note(to);
  read_note_bytes();
  return input_.failure();
}

// One character of a city line, through every rule in turn. Where a step says "read", the
// byte comes from the text itself, past any pending character; that is how a pushed-back
// character and a freshly read one differ.
void CsvReader::step_line(bool* at_start, bool* line_done) {
  int ch = next();
  if (ch == kCr) ch = input_.read();
  if (!in_quotes_ && ch == kQuote) {
    in_quotes_ = true;
    ch = kNoChar;
  }
  if (*at_start && ch == kApostrophe) {
    if (listener_ != nullptr) hear(ReadEvent::kApostropheDropped);
    ch = input_.read();
  }
  if (in_quotes_ && ch == kQuote) {
    int c = input_.read();
    if (c != kQuote) {
      in_quotes_ = false;
      pending_ = c;
      ch = kNoChar;
    }
  }
  if (!in_quotes_ && ch == kComma) {
    ++column_index_;
    ch = kNoChar;
    *at_start = true;
  }
  if (ch == kLf) {
    if (!in_quotes_) {
      ch = kNoChar;
      pending_ = kLf;
      *line_done = true;
    } else if (listener_ != nullptr) {
      hear(ReadEvent::kLineBreakInQuotes);
    }
  }
  if (ch != kNoChar) {
    append(ch);
    *at_start = false;
  }
  if (column_index_ == kValueColumns || at_end()) *line_done = true;
}

// From the start of the line, or from where read_city_line_fast() left it.
bool CsvReader::read_line() {
  line_begun_ = false;
  bool at_start = at_start_;
  bool line_done = line_done_;
  while (!line_done) step_line(&at_start, &line_done);
  // Only the end of the text ends a line inside quotes.
  if (in_quotes_ && listener_ != nullptr) hear(ReadEvent::kQuotesOpenAtEnd, 0);
  in_quotes_ = false;
  if (column_index_ < 2) return false;
  look_for_note();
  return true;
}

void CsvReader::look_for_note() {
  int ch = next();
  if (ch == kCr) ch = input_.read();
  pending_ = ch;
  if (ch == kNoChar || ch == kLf) return;
  if (ch != kQuote) {
    has_note_ = true;  // an unquoted note; ch, still pending, is its first character
    return;
  }
  in_quotes_ = true;
  int c = input_.read();
  if (c != kQuote) {
    has_note_ = true;
    pending_ = c;
    return;
  }
  // Two double quotes. A third makes them the opening quote and a doubled quote, which is
  // how a note that begins with a double quote is written; the note starts with that byte.
  int third = input_.read();
  if (third == kQuote) {
    has_note_ = true;
    note_opens_with_quote_ = true;
    pending_ = kNoChar;
    return;
  }
  // An empty quoted note: no note, and the rest of the line is skipped.
  if (listener_ != nullptr) hear(ReadEvent::kTwoQuotesNoNote);
  in_quotes_ = false;
  if (third != kLf) input_.skip_line();
}

// One character of a note, through every rule in turn; false when it would take the note past
// kMaxNoteBytes (note_too_long()).
bool CsvReader::step_note(bool* line_done) {
  int ch = next();
  // An escaped line break is stored even outside quotes; only a LF from the text ends an
  // unquoted note, since ending it at the escape would read the rest as a city line.
  bool escaped_lf = false;
  if (ch == kCr) ch = input_.read();
  if (ch == kSlash) {
    int c = input_.read();
    if (c == 'r') {
      if (listener_ != nullptr) hear(ReadEvent::kSlashR, 2);
      ch = kNoChar;
    } else if (c == 'n') {
      if (listener_ != nullptr) hear(ReadEvent::kSlashN, 2);
      ch = kLf;
      escaped_lf = true;
    } else {
      pending_ = c;
    }
  }
  if (!in_quotes_ && ch == kQuote) {
    in_quotes_ = true;
    ch = kNoChar;
  }
  if (in_quotes_ && ch == kQuote) {
    int c = input_.read();
    if (c != kQuote) {
      in_quotes_ = false;
      ch = kNoChar;
      *line_done = true;
      if (c != kLf) input_.skip_line();
    }
  }
  if (!in_quotes_ && ch == kLf && !escaped_lf) {
    ch = kNoChar;
    pending_ = kLf;
    *line_done = true;
  }
  if (ch != kNoChar) {
    if (listener_ != nullptr && ch == kComma && !in_quotes_) hear(ReadEvent::kCommaInNote);
    size_t size = ch == kLf ? 2 : 1;
    if (note_length_ + size > kMaxNoteBytes) {
      note_too_long_ = true;
      return false;
    }
    if (ch == kLf) note_to_[note_length_++] = static_cast<char>(kCr);
    note_to_[note_length_++] = static_cast<char>(ch);
  }
  // A note ended by its closing quote has been read through its line end: a look for more
  // text would wait for the next line, and a stop request met there would drop a finished
  // city.
  if (!*line_done && at_end()) *line_done = true;
  return true;
}

void CsvReader::start_note(char* to) {
  note_to_ = to != nullptr ? to : note_.chars();
  note_length_ = 0;
  note_too_long_ = false;
  if (note_opens_with_quote_) note_to_[note_length_++] = static_cast<char>(kQuote);
}

// From the note's start, or from where read_note_fast() left it.
void CsvReader::read_note_bytes() {
  bool line_done = false;
  while (!line_done) {
    if (!step_note(&line_done)) return;
  }
  // Only the end of the text ends a note inside quotes.
  if (in_quotes_ && listener_ != nullptr) hear(ReadEvent::kQuotesOpenAtEnd, 0);
}

}  // namespace load
