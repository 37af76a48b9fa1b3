// The reader's fast form, read_city_line_fast(), and what takes many buffered bytes at once
// for the steps: take_columns() and take_note_bytes(). Each takes exactly what the steps
// (csv_reader.cc) would take of those bytes and stops before any byte it is not sure of; a
// file of its own so that the steps stay readable as the rules.
#include <algorithm>

#include "load/csv_reader.h"
#include "load/csv_runs.h"

namespace load {

using zcf::Failure;
using zcf::kValueColumns;
using namespace runs;  // NOLINT: the characters read as the reader's own

namespace {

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

}  // namespace

template <bool kChecked>
Failure CsvReader::read_city_line_fast(uint16_t city_id, uint8_t* record, FastLine* fast) {
  size_t n;
  const uint8_t* bytes = input_.buffered(&n);
  *fast = kChecked ? build_checked_fast_line(bytes, n, city_id, record)
                   : build_fast_line(bytes, n, city_id, record);
  if (fast->taken == 0) return zcf::kNoFailure;
  // The state the steps leave behind the last value comma; the pending character they drop.
  start_line();
  column_index_ = kValueColumns;
  input_.skip(fast->taken);
  // The line's end as zcfdump writes it, which look_for_note() would read, leaving the LF
  // pending; both bytes are buffered (see kFastLineReach).
  if (bytes[fast->taken] == kCr && bytes[fast->taken + 1] == kLf) {
    input_.skip(2);
    pending_ = kLf;
  } else {
    look_for_note();
  }
  return input_.failure();
}

template Failure CsvReader::read_city_line_fast<false>(uint16_t, uint8_t*, FastLine*);
template Failure CsvReader::read_city_line_fast<true>(uint16_t, uint8_t*, FastLine*);

// The common column, from its start at *i: perhaps an apostrophe that may be dropped on the
// spot, then its run and the comma that ends it, within two blocks. The column takes those
// blocks whole and *i moves past the comma; false, and nothing taken, for any other column.
// Inlined into take_columns(), as the steps' helpers are into theirs (csv_reader.cc).
[[gnu::always_inline]] inline bool CsvReader::take_short_column(const uint8_t* bytes, size_t n,
                                                                size_t* i, size_t k,
                                                                bool listening) {
  size_t from = *i + (bytes[*i] == kApostrophe ? 1 : 0);
  if (from != *i && (listening || from == n || !stored_as_is(bytes[from]))) return false;
  size_t length = short_column(bytes + from, texts_.bytes + k * zcf::kMaxText);
  if (length >= n - from || bytes[from + length] != kComma) return false;
  lengths_[k] = static_cast<uint16_t>(length);
  *i = from + length + 1;
  return true;
}

// What the steps of read_line() would take outside quotes of the n buffered bytes at `bytes`,
// one column after another; returns how many bytes that was, stopping before the first byte
// whose meaning depends on more than it and the byte after it (a double quote, a CR before a
// CR, a byte at the end of the buffer that needs its successor). On the way:
//   - a run goes to the column at once, a block at a time (run_length);
//   - a comma moves on to the next column, and the last value comma ends the value columns;
//   - a LF ends the line, pending as the steps leave it;
//   - a byte 0 is no character, and a control byte other than CR and LF is stored;
//   - a CR before any byte but a CR is dropped and that byte taken in its place, which is all
//     the steps do with it: they take the byte after a CR through the same rules;
//   - an apostrophe at the start of a column before a byte that is simply stored is dropped,
//     as the steps drop it and store the byte after it as read.
// A form of the column rule beside the steps and the fast line, kept for the lines that are
// no fast line (a third of the benchmark's, with a quoted column): zcfload on the benchmark's
// 32000 short cities takes 12.0 ms with it and 13.6 ms with the steps alone (-13 %), medians
// of 41 alternating runs of the two builds under bench/timed.cc on bench/run.sh's inputs.
size_t CsvReader::take_columns(const uint8_t* bytes, size_t n, bool* at_start, bool* line_done) {
  // The state in locals, which the stores into the columns cannot be taken to change.
  bool start = *at_start;
  auto k = static_cast<size_t>(column_index_);
  const bool listening = listener_ != nullptr;
  size_t i = 0;
  while (i < n) {
    if (start && take_short_column(bytes, n, &i, k, listening)) {
      if (++k == kValueColumns) break;
      continue;
    }
    if (start && bytes[i] == kApostrophe) {
      if (listening || i + 1 == n || !stored_as_is(bytes[i + 1])) break;
      ++i;
    }
    size_t run = run_length<kEndsColumnRun>(bytes + i, n - i);
    if (run > 0) {
      if (run > zcf::kMaxText - lengths_[k] && listening) break;  // it would be cut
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
      if (listening) break;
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

// What the steps of read_note_bytes() would store of the n buffered bytes at `bytes`; returns
// how many bytes it took, stopping before the first byte whose meaning depends on more than
// it and the byte after it, or that the note has no room for (the steps then find the note
// too long). On the way:
//   - a run goes in at once, a block at a time (copy_run);
//   - inside quotes, a LF is stored as CR LF and a doubled double quote as one;
//   - a slash before r is nothing, before n a line break (CR LF), before anything else a
//     slash, and the byte after it is then taken as the next byte, as the steps take it;
//   - a byte 0 is no character, and a control byte other than CR and LF is stored;
//   - a CR before any byte but a CR is dropped and that byte taken in its place.
// A LF outside quotes, which ends the note, and a double quote that opens or closes quotes
// are left to the steps.
//
// One loop of some 50 lines: the note's length and state stay in registers through it, which
// a call per escape would spill.
size_t CsvReader::take_note_bytes(const uint8_t* bytes, size_t n) {
  // The note's length and state in locals, which the stores into the note cannot be taken to
  // change.
  char* note = note_to_;
  size_t length = note_length_;
  const bool quoted = in_quotes_;
  const bool listening = listener_ != nullptr;
  size_t i = 0;
  while (i < n) {
    size_t room = kMaxNoteBytes - length;
    size_t run = copy_run<kEndsNoteRun>(bytes + i, std::min(n - i, room), note + length);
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
      if (listening) break;
      ++i;
      continue;
    }
    if (i + 1 == n) break;
    uint8_t after = bytes[i + 1];
    if (c == kCr) {
      if (after == kCr) break;
      ++i;
    } else if (c == kSlash && listening) {
      break;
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

}  // namespace load
