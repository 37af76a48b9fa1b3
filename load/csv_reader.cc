#include "load/csv_reader.h"

#include <algorithm>
#include <array>
#include <bit>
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

// The bytes of a block that may end a run of the given kind: every one that does, and
// perhaps other control bytes, which then end the run early and are taken on their own.
template <uint8_t kind>
zcf::Matches run_ends(zcf::Block b) {
  zcf::Matches ends = zcf::bytes_below(b, 14) | zcf::bytes_equal(b, kQuote);  // 0, LF and CR too
  if constexpr (kind == kEndsColumnRun) ends = ends | zcf::bytes_equal(b, kComma);
  if constexpr (kind == kEndsNoteRun) ends = ends | zcf::bytes_equal(b, kSlash);
  return ends;
}

// How many of the n bytes at p come before the first one that ends a run of the given kind
// (or that may end it, see run_ends). A block at a time; the bytes behind the n may be read
// (TextInput keeps a block of them readable) but never count.
template <uint8_t kind>
size_t plain_run(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i += zcf::kBlockSize) {
    size_t at = i + zcf::first_match(run_ends<kind>(zcf::load_block(p + i)));
    if (at < i + zcf::kBlockSize) return at < n ? at : n;
  }
  return n;
}

// How many bytes at p come before the first that may end a column's run (see run_ends),
// when that is within two blocks (else more than that); they are copied to `to`, with scraps
// behind them, two blocks at most. The second block is read only when the first holds no
// byte 0, so never past the zeros that TextInput keeps behind what it has read.
size_t short_column(const uint8_t* p, char* to) {
  zcf::Block first = zcf::load_block(p);
  zcf::store_block(to, first);
  size_t at = zcf::first_match(run_ends<kEndsColumnRun>(first));
  if (at < zcf::kBlockSize) return at;
  zcf::Block second = zcf::load_block(p + zcf::kBlockSize);
  zcf::store_block(to + zcf::kBlockSize, second);
  return zcf::kBlockSize + zcf::first_match(run_ends<kEndsColumnRun>(second));
}

// As plain_run(), and the bytes scanned are copied to `to` on the way, block by block (up to
// a block past the n), so a run costs no second pass.
template <uint8_t kind>
size_t copy_plain_run(const uint8_t* p, size_t n, char* to) {
  for (size_t i = 0; i < n; i += zcf::kBlockSize) {
    zcf::Block b = zcf::load_block(p + i);
    zcf::store_block(to + i, b);
    zcf::Matches ends = run_ends<kind>(b);
    if (zcf::any_match(ends)) {
      size_t at = i + zcf::first_match(ends);
      return at < n ? at : n;
    }
  }
  return n;
}

// Marks over the kWindow bytes at p, bit j standing for byte j: the bytes that may end a
// column's run (see run_ends), the commas among them, and the apostrophes. One set of marks
// for a stretch of columns, which are then found from them alone, without a scan of their own.
constexpr size_t kWindow = 64;

struct ColumnMarks {
  uint64_t ends = 0;
  uint64_t commas = 0;
  uint64_t apostrophes = 0;
};

ColumnMarks mark_columns(const uint8_t* p) {
  ColumnMarks marks;
  for (size_t j = 0; j < kWindow; j += zcf::kBlockSize) {
    zcf::Block b = zcf::load_block(p + j);
    marks.ends |= uint64_t{zcf::match_bits(run_ends<kEndsColumnRun>(b))} << j;
    marks.commas |= uint64_t{zcf::match_bits(zcf::bytes_equal(b, kComma))} << j;
    marks.apostrophes |= uint64_t{zcf::match_bits(zcf::bytes_equal(b, kApostrophe))} << j;
  }
  return marks;
}

// The marks below bit `at` (at <= 64).
uint64_t below(uint64_t marks, size_t at) {
  return at < 64 ? marks & ((uint64_t{1} << at) - 1) : marks;
}

// A byte that a column simply stores: what follows an apostrophe at the start of a column
// when that apostrophe may be dropped on the spot.
bool stored_as_is(uint8_t c) {
  return (kRunEnds[c] & kEndsColumnRun) == 0 && c != kApostrophe;
}

}  // namespace

CsvReader::CsvReader(size_t buffer_size)
    : input_(buffer_size), note_(kNoteRoom), note_to_(note_.chars()) {}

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

Failure CsvReader::read_plain_city_line(uint16_t city_id, uint8_t* record, PlainLine* plain) {
  size_t n;
  const uint8_t* bytes = input_.buffered(&n);
  *plain = build_plain_line(bytes, n, city_id, record);
  if (plain->taken == 0) return zcf::kNoFailure;
  // The state read_line() leaves behind the last value comma; the pending character it drops.
  lengths_.fill(0);
  column_index_ = kValueColumns;
  pending_ = kNoChar;
  in_quotes_ = false;
  has_note_ = false;
  note_opens_with_quote_ = false;
  input_.skip(plain->taken);
  // The line's end as zcfdump writes it, which look_for_note() would read, leaving the LF
  // pending; both bytes are buffered (see kPlainLineReach).
  if (bytes[plain->taken] == kCr && bytes[plain->taken + 1] == kLf) {
    input_.skip(2);
    pending_ = kLf;
  } else {
    look_for_note();
  }
  return input_.failure();
}

Failure CsvReader::read_note(char* to) {
  note_to_ = to != nullptr ? to : note_.chars();
  read_note_bytes();
  return input_.failure();
}

// Fast path of take_columns() for a stretch of columns, from column k's start at i: the
// columns that end at a comma within the kWindow bytes from a window's start (the window
// moving on to the first column it does not hold whole). The window's bytes are marked once
// (mark_columns); the columns that end at a comma before its first end byte of another kind
// are then those between its commas, each taken whole as take_columns() takes it, an
// apostrophe that begins one of them dropped. The commas are visited one after another
// straight from their marks, so finding a column never waits for the one before it. Stops at
// the start of the first column that ends otherwise or fills a whole window, and returns
// where that is, leaving it to take_columns(). Needs kWindow of the n bytes from each
// window's start, and reads a block past them.
size_t CsvReader::take_marked_columns(const uint8_t* bytes, size_t i, size_t n, size_t* column) {
  size_t k = *column;
  while (n - i >= kWindow) {
    const uint8_t* window = bytes + i;
    ColumnMarks marks = mark_columns(window);
    // Where the first end byte that is no comma stands (64: none), and the commas before it.
    auto other_end = static_cast<size_t>(std::countr_zero(marks.ends & ~marks.commas));
    uint64_t commas = below(marks.commas, other_end);
    size_t pos = 0;  // where column k starts in the window
    for (; commas != 0; commas &= commas - 1) {
      auto end = static_cast<size_t>(std::countr_zero(commas));
      // An apostrophe at the start is dropped, and what follows it up to the comma is stored
      // as it stands, as the steps take it: a column that ends at a comma before any other
      // end byte holds only bytes that are simply stored, apostrophes (stored as read) and,
      // right behind the apostrophe, perhaps that comma (which ends the column, as read).
      size_t from = pos + ((marks.apostrophes >> pos) & 1);
      // Fewer than kWindow bytes, copied a block at a time into the column's room: the first
      // block always (a column is most often shorter), the others as far as the column goes.
      char* to = texts_ + k * zcf::kMaxText;
      zcf::store_block(to, zcf::load_block(window + from));
      for (size_t j = from + zcf::kBlockSize; j < end; j += zcf::kBlockSize) {
        zcf::store_block(to + (j - from), zcf::load_block(window + j));
      }
      lengths_[k] = static_cast<uint16_t>(end - from);
      pos = end + 1;
      if (++k == kValueColumns) {
        *column = k;
        return i + pos;
      }
    }
    if (other_end < kWindow) {  // column k ends there, or holds it
      *column = k;
      return i + pos;
    }
    if (pos == 0) break;  // one column fills the window
    i += pos;
  }
  *column = k;
  return i;
}

// Fast path of the steps of read_line() outside quotes, over the n buffered bytes at `bytes`:
// takes what those steps would take, one column after another, and returns how many bytes
// that was, stopping before the first byte whose meaning depends on more than it and the
// byte after it (a double quote, a CR before a CR, a byte at the end of the buffer that needs
// its successor). On the way:
//   - plain bytes go to the column as a run, a block at a time (plain_run);
//   - a comma moves on to the next column, and the last value comma ends the value columns;
//   - a LF ends the line, pending as the steps leave it;
//   - a byte 0 is no character, and a control byte other than CR and LF is stored;
//   - a CR before any byte but a CR is dropped and that byte taken in its place, which is all
//     the steps do with it: they take the byte after a CR through the same rules;
//   - an apostrophe at the start of a column before a byte that is simply stored is dropped,
//     as the steps drop it and store the byte after it as read.
size_t CsvReader::take_columns(const uint8_t* bytes, size_t n, bool* at_start, bool* line_done) {
  // The state in locals, which the stores into the columns cannot be taken to change.
  bool start = *at_start;
  auto k = static_cast<size_t>(column_index_);
  size_t i = 0;
  while (i < n) {
    if (start && n - i >= kWindow) {
      size_t at = take_marked_columns(bytes, i, n, &k);
      if (at != i) {
        i = at;
        if (k == kValueColumns) break;
        continue;
      }
    }
    // The common column: it begins here, perhaps with an apostrophe that may be dropped on
    // the spot, and its plain bytes and the comma that ends them lie within two blocks. The
    // column takes those blocks whole, and the comma moves on to the next.
    if (start) {
      size_t from = i + (bytes[i] == kApostrophe ? 1 : 0);
      if (from == i || (from < n && stored_as_is(bytes[from]))) {
        size_t length = short_column(bytes + from, texts_ + k * zcf::kMaxText);
        if (length < n - from && bytes[from + length] == kComma) {
          lengths_[k] = static_cast<uint16_t>(length);
          i = from + length + 1;
          if (++k == kValueColumns) break;
          continue;
        }
      }
    }
    if (start && bytes[i] == kApostrophe) {
      if (i + 1 == n || !stored_as_is(bytes[i + 1])) break;
      ++i;
    }
    size_t run = plain_run<kEndsColumnRun>(bytes + i, n - i);
    if (run > 0) {
      append_run(k, bytes + i, run);
      start = false;
      i += run;
      if (i == n) break;
    }
    uint8_t c = bytes[i];
    if (c == kComma) {
      ++i;
      start = true;
      if (++k == kValueColumns) break;
    } else if (c == kLf) {
      ++i;
      pending_ = kLf;
      *line_done = true;
      break;
    } else if (c == 0) {
      ++i;
    } else if (c == kCr) {
      if (i + 1 == n || bytes[i + 1] == kCr) break;
      ++i;
    } else if (c == kQuote) {
      break;
    } else {
      append_run(k, &c, 1);  // another control byte
      start = false;
      ++i;
    }
  }
  *at_start = start;
  column_index_ = static_cast<int>(k);
  return i;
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
    // Outside quotes, whole columns go in at once (take_columns); the first byte that needs
    // the steps below, or the end of what is buffered, hands back to them.
    if (pending_ == kNoChar && !in_quotes_) {
      size_t n;
      const uint8_t* bytes = input_.buffered(&n);
      size_t i = take_columns(bytes, n, &at_start, &line_done);
      if (i > 0) {
        input_.skip(i);
        if (line_done || column_index_ == kValueColumns || at_end()) line_done = true;
        continue;
      }
    }
    // Inside quotes, plain bytes in the middle of a column go in as a run.
    if (pending_ == kNoChar && in_quotes_ && !at_start) {
      size_t n;
      const uint8_t* bytes = input_.buffered(&n);
      size_t run = plain_run<kEndsQuotedColumnRun>(bytes, n);
      if (run > 0) {
        append_run(static_cast<size_t>(column_index_), bytes, run);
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

// Fast path of the steps of read_note_bytes(), over the n buffered bytes at `bytes`: stores
// what those steps would store and returns how many bytes it took, stopping before the first
// byte whose meaning depends on more than it and the byte after it, or that the note has no
// room for (the steps then find the note too long). On the way:
//   - plain bytes go in as a run, a block at a time (plain_run);
//   - inside quotes, a LF is stored as CR LF and a doubled double quote as one;
//   - a slash before r is nothing, before n a line break (CR LF), before anything else a
//     slash, and the byte after it is then taken as the next byte, as the steps take it;
//   - a byte 0 is no character, and a control byte other than CR and LF is stored;
//   - a CR before any byte but a CR is dropped and that byte taken in its place.
// A LF outside quotes, which ends the note, and a double quote that opens or closes quotes
// are left to the steps.
size_t CsvReader::take_note_bytes(const uint8_t* bytes, size_t n) {
  // The note's length and state in locals, which the stores into the note cannot be taken to
  // change.
  char* note = note_to_;
  size_t length = note_length_;
  const bool quoted = in_quotes_;
  size_t i = 0;
  while (i < n) {
    size_t room = kMaxNoteBytes - length;
    size_t run = copy_plain_run<kEndsNoteRun>(bytes + i, std::min(n - i, room), note + length);
    length += run;
    i += run;
    room -= run;
    if (i == n || room == 0) break;
    uint8_t c = bytes[i];
    // The byte that ends most runs in a note as zcfdump writes it comes first.
    if (c == kLf && quoted && room >= 2) {
      note[length++] = static_cast<char>(kCr);
      note[length++] = static_cast<char>(kLf);
      ++i;
      continue;
    }
    if (c == 0) {
      ++i;
      continue;
    }
    if (i + 1 == n) break;
    uint8_t after = bytes[i + 1];
    if (c == kCr) {
      if (after == kCr) break;
      ++i;
    } else if (c == kQuote && quoted && after == kQuote) {
      note[length++] = static_cast<char>(kQuote);
      i += 2;
    } else if (c == kSlash && after == 'r') {
      i += 2;
    } else if (c == kSlash && after == 'n' && room >= 2) {
      note[length++] = static_cast<char>(kCr);
      note[length++] = static_cast<char>(kLf);
      i += 2;
    } else if (c == kSlash && after != 'n') {
      note[length++] = static_cast<char>(kSlash);
      ++i;
    } else if (c != kLf && c != kQuote && c != kSlash) {
      note[length++] = static_cast<char>(c);  // another control byte
      ++i;
    } else {
      break;
    }
  }
  note_length_ = length;
  return i;
}

void CsvReader::read_note_bytes() {
  note_length_ = 0;
  note_too_long_ = false;
  if (note_opens_with_quote_) note_to_[note_length_++] = static_cast<char>(kQuote);
  bool line_done = false;
  while (!line_done) {
    // Runs of plain bytes and the common escapes go in at once (take_note_bytes); the first
    // byte that needs the steps below, or the end of what is buffered, hands back to them.
    if (pending_ == kNoChar) {
      size_t n;
      const uint8_t* bytes = input_.buffered(&n);
      size_t i = take_note_bytes(bytes, n);
      if (i > 0) {
        input_.skip(i);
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
      if (ch == kLf) note_to_[note_length_++] = static_cast<char>(kCr);
      note_to_[note_length_++] = static_cast<char>(ch);
    }
    if (at_end()) line_done = true;
  }
}

}  // namespace load
