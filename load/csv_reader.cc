#include "load/csv_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "zcf/word_scan.h"

namespace load {

using zcf::Failure;
using zcf::kValueColumns;
using zcf::Target;
namespace {

constexpr int kLf = '\n';
constexpr int kCr = '\r';
constexpr int kQuote = '"';
constexpr int kApostrophe = '\'';
constexpr int kComma = ',';
constexpr int kSlash = '/';

// The bytes that end a run of plain bytes, by where the run is: those the steps below give a
// meaning to, and the byte 0, which is no character. Every other byte is simply stored, so a
// run of them is taken in one step; each step below still sees every byte that matters.
constexpr uint8_t kEndsColumnRun = 1;        // outside quotes in a city line
constexpr uint8_t kEndsQuotedColumnRun = 2;  // inside quotes in a city line
constexpr uint8_t kEndsNoteRun = 4;          // in a note, quoted or not

constexpr std::array<uint8_t, 256> make_run_ends() {
  std::array<uint8_t, 256> ends{};
  ends[0] = kEndsColumnRun | kEndsQuotedColumnRun | kEndsNoteRun;
  ends[kCr] = kEndsColumnRun | kEndsQuotedColumnRun | kEndsNoteRun;
  ends[kQuote] = kEndsColumnRun | kEndsQuotedColumnRun | kEndsNoteRun;
  ends[kComma] |= kEndsColumnRun;
  ends[kLf] |= kEndsColumnRun | kEndsNoteRun;
  ends[kSlash] |= kEndsNoteRun;
  return ends;
}

constexpr std::array<uint8_t, 256> kRunEnds = make_run_ends();

// A mask of the bytes of w that may end a run of the given kind: every one that does, and
// perhaps other control bytes, which then end the run early and are taken one at a time.
template <uint8_t kind>
uint64_t run_end_flags(uint64_t w) {
  uint64_t flags = zcf::bytes_below(w, 14) | zcf::bytes_equal(w, kQuote);  // 0, LF and CR too
  if constexpr (kind == kEndsColumnRun) flags |= zcf::bytes_equal(w, kComma);
  if constexpr (kind == kEndsNoteRun) flags |= zcf::bytes_equal(w, kSlash);
  return flags;
}

// How many of the n bytes at p come before the first one that ends a run of the given kind
// (or, within whole words, that may end it). Eight at a time while they last.
template <uint8_t kind>
size_t plain_run(const uint8_t* p, size_t n) {
  size_t i = 0;
  for (; n - i >= 8; i += 8) {
    uint64_t flags = run_end_flags<kind>(zcf::load_word(p + i));
    if (flags != 0) return i + zcf::first_flagged(flags);
  }
  while (i < n && (kRunEnds[p[i]] & kind) == 0) ++i;
  return i;
}

}  // namespace

CsvReader::CsvReader(size_t buffer_size) : input_(buffer_size), note_(kMaxNoteBytes) {}

void CsvReader::attach(zcf::os::File file) {
  input_.attach(file);
  pending_ = kNoChar;
  in_quotes_ = false;
  has_note_ = false;
  note_opens_with_quote_ = false;
  note_length_ = 0;
  note_too_long_ = false;
}

Failure CsvReader::read_city_line(Line* line) {
  if (at_end()) {
    *line = Line::kEndOfText;
  } else {
    *line = read_line() ? Line::kCity : Line::kTooShort;
  }
  return input_.failure();
}

Failure CsvReader::read_note() {
  read_note_bytes();
  return input_.failure();
}

// Where the steps below say "read", the byte comes from the text itself, past any pending
// character; that is how a pushed-back character and a freshly read one differ.
bool CsvReader::read_line() {
  lengths_.fill(0);
  column_index_ = 0;
  pending_ = kNoChar;  // drops the LF that ended the previous line or note
  in_quotes_ = false;
  has_note_ = false;
  note_opens_with_quote_ = false;
  bool at_start = true;
  bool line_done = false;
  while (!line_done) {
    // Outside quotes, runs of plain bytes go to their columns and the commas between them
    // move on to the next column, as the steps below would do byte by byte; the first byte
    // that needs those steps, or the end of what is buffered, hands back to them.
    if (pending_ == kNoChar && !in_quotes_) {
      size_t n;
      const uint8_t* bytes = input_.buffered(&n);
      size_t i = 0;
      while (i < n && !(at_start && bytes[i] == kApostrophe)) {
        size_t run = plain_run<kEndsColumnRun>(bytes + i, n - i);
        if (run > 0) {
          append_run(bytes + i, run, n - i);
          at_start = false;
          i += run;
        }
        if (i == n || bytes[i] != kComma) break;
        ++i;
        ++column_index_;
        at_start = true;
        if (column_index_ == kValueColumns) break;
      }
      if (i > 0) {
        input_.skip(i);
        if (column_index_ == kValueColumns || at_end()) line_done = true;
        continue;
      }
    }
    // Inside quotes, plain bytes in the middle of a column go in as a run.
    if (pending_ == kNoChar && in_quotes_ && !at_start) {
      size_t n;
      const uint8_t* bytes = input_.buffered(&n);
      size_t run = plain_run<kEndsQuotedColumnRun>(bytes, n);
      if (run > 0) {
        append_run(bytes, run, n);
        input_.skip(run);
        if (at_end()) line_done = true;
        continue;
      }
    }
    int ch = next();
    if (ch == kCr) ch = input_.read();
    if (!in_quotes_ && ch == kQuote) {
      in_quotes_ = true;
      ch = kNoChar;
    }
    if (at_start && ch == kApostrophe) ch = input_.read();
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
      at_start = true;
    }
    if (!in_quotes_ && ch == kLf) {
      ch = kNoChar;
      pending_ = kLf;
      line_done = true;
    }
    if (ch != kNoChar) {
      append(ch);
      at_start = false;
    }
    if (column_index_ == kValueColumns || at_end()) line_done = true;
  }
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
  in_quotes_ = false;
  if (third != kLf) input_.skip_line();
}

void CsvReader::read_note_bytes() {
  note_length_ = 0;
  note_too_long_ = false;
  if (note_opens_with_quote_) note_.chars()[note_length_++] = static_cast<char>(kQuote);
  bool line_done = false;
  while (!line_done) {
    // Plain bytes go in as a run, as far as the note has room: each would only be stored.
    if (pending_ == kNoChar) {
      size_t n;
      const uint8_t* bytes = input_.buffered(&n);
      size_t run = plain_run<kEndsNoteRun>(bytes, std::min(n, kMaxNoteBytes - note_length_));
      if (run > 0) {
        std::memcpy(note_.chars() + note_length_, bytes, run);
        note_length_ += run;
        input_.skip(run);
        if (at_end()) line_done = true;
        continue;
      }
    }
    int ch = next();
    // An escaped line break is stored even outside quotes; only a LF from the text ends an
    // unquoted note, since ending it at the escape would read the rest as a city line.
    bool escaped_lf = false;
    if (ch == kCr) ch = input_.read();
    if (ch == kSlash) {
      int c = input_.read();
      if (c == 'r') {
        ch = kNoChar;
      } else if (c == 'n') {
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
        line_done = true;
        if (c != kLf) input_.skip_line();
      }
    }
    if (!in_quotes_ && ch == kLf && !escaped_lf) {
      ch = kNoChar;
      pending_ = kLf;
      line_done = true;
    }
    if (ch != kNoChar) {
      size_t size = ch == kLf ? 2 : 1;
      if (note_length_ + size > kMaxNoteBytes) {
        note_too_long_ = true;
        return;
      }
      if (ch == kLf) note_.chars()[note_length_++] = static_cast<char>(kCr);
      note_.chars()[note_length_++] = static_cast<char>(ch);
    }
    if (at_end()) line_done = true;
  }
}

}  // namespace load
