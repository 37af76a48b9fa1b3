// The reader's fast form, read_city_line_fast() and read_note_fast(): each takes exactly what
// the rule form (csv_reader.cc) would take of many buffered bytes, stops before any byte it is
// not sure of, and leaves the rest to the rule form.
#include <algorithm>
#include <cstring>

#include "load/csv_reader.h"
#include "load/csv_runs.h"

namespace load {

using zcf::Failure;
using zcf::kValueColumns;
using namespace runs;  // NOLINT: the characters read as the reader's own

namespace {

// Whether an apostrophe at a column's start, at bytes[i], is dropped on the spot: the byte after
// it is buffered and simply stored (for a listener, only a 0, which the dump writes it for).
template <bool kChecked>
bool drops_apostrophe_at(const uint8_t* bytes, size_t n, size_t i, bool quoted) {
  uint8_t after = i + 1 < n ? bytes[i + 1] : 0;
  if (kChecked && after != '0') return false;
  return quoted ? stored_as_is<kEndsQuotedColumnRun>(after) : stored_as_is<kEndsColumnRun>(after);
}

// How many bytes at p come before the first that may end a column's run (see run_ends),
// when that is within two blocks (else more than that); they are copied to `to` a block at a
// time, two blocks at most, whatever their count. The second block is read only when the
// first holds no byte 0, so never past the zeros that TextInput keeps behind what it has read.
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
  if (fast->taken == 0) {
    begin_line_fast<kChecked>();
    return input_.failure();
  }
  // The state the rule form leaves behind the last value comma; the pending character it
  // drops.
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

// The columns of a line that is no fast line, up to the first byte take_columns() leaves to
// the rule form, into the column texts; the line is then begun, for read_city_line_by_rule()
// to go on with, unless nothing was taken.
// Nothing buffered, nothing changes: the rule form would find the end of the text there
// only with no character pending.
template <bool kChecked>
void CsvReader::begin_line_fast() {
  size_t n;
  const uint8_t* bytes = input_.buffered(&n);
  if (n == 0) return;
  start_line();
  size_t i = take_columns<kChecked>(bytes, n);
  if (i == 0) return;
  input_.skip(i);
  line_begun_ = true;
  // As step_line() ends each character.
  if (line_done_ || column_index_ == kValueColumns || at_end()) line_done_ = true;
}

template <bool kChecked>
Failure CsvReader::read_note_fast(char* to) {
  start_note(to);
  // Every byte of an unquoted note goes to the rule form for a listener, which hears of
  // each comma there.
  if (kChecked && !in_quotes_) {
    read_note_bytes();
    return input_.failure();
  }
  // The note's first character, which look_for_note() leaves pending, when it is simply
  // stored.
  if (pending_ != kNoChar && !ends_run(kEndsNoteRun, pending_)) {
    note_to_[note_length_++] = static_cast<char>(pending_);
    pending_ = kNoChar;
  }
  // Runs and the common escapes go in at once; the first byte that needs the rule form, or
  // the end of the text, hands the rest of the note to it.
  while (pending_ == kNoChar) {
    size_t n;
    const uint8_t* bytes = input_.buffered(&n);
    size_t i = take_note_bytes<kChecked>(bytes, n);
    if (i == 0) break;
    input_.skip(i);
    if (at_end()) break;
  }
  read_note_bytes();
  return input_.failure();
}

template Failure CsvReader::read_city_line_fast<false>(uint16_t, uint8_t*, FastLine*);
template Failure CsvReader::read_city_line_fast<true>(uint16_t, uint8_t*, FastLine*);
template Failure CsvReader::read_note_fast<false>(char*);
template Failure CsvReader::read_note_fast<true>(char*);

// Appends n bytes to column k, as n calls of append() would, and no more than it can hold.
// A short run is copied as one block, the bytes past it landing in the column's unused part,
// which is cheaper than an exact copy; the bytes at `bytes` may be read a block past the n
// (TextInput keeps them readable; a single byte is copied exactly).
void CsvReader::append_run(size_t k, const uint8_t* bytes, size_t n) {
  size_t length = lengths_[k];
  size_t take = std::min(n, zcf::kMaxText - length);
  char* to = texts_.bytes + k * zcf::kMaxText + length;
  if (n > 1 && take <= zcf::kBlockSize && zcf::kMaxText - length >= zcf::kBlockSize) {
    zcf::store_block(to, zcf::load_block(bytes));
  } else {
    std::memcpy(to, bytes, take);
  }
  lengths_[k] = static_cast<uint16_t>(length + take);
}

// The common column, from its start at *i, an apostrophe there already dropped: its run and
// the comma that ends it, within two blocks. The column takes those blocks whole and *i moves
// past the comma; false, and nothing taken, for any other column.
bool CsvReader::take_short_column(const uint8_t* bytes, size_t n, size_t* i, size_t k) {
  size_t length = short_column(bytes + *i, texts_.bytes + k * zcf::kMaxText);
  if (length >= n - *i || bytes[*i + length] != kComma) return false;
  lengths_[k] = static_cast<uint16_t>(length);
  *i += length + 1;
  return true;
}

// A control byte at bytes[*i] that neither ends a column nor the line (a byte 0, a CR, a LF
// inside quotes, another control byte), as step_line() takes it; false, and nothing taken,
// where the rule form must take it (a CR before a CR or at the end of the buffer; for a
// listener, a byte 0 and a LF inside quotes).
template <bool kChecked>
bool CsvReader::take_control_byte(const uint8_t* bytes, size_t n, size_t* i, size_t k,
                                  bool* start) {
  uint8_t c = bytes[*i];
  if (c == 0 && kChecked) return false;
  if (c == kCr && (*i + 1 == n || bytes[*i + 1] == kCr)) return false;
  if (c == kLf && kChecked) return false;
  if (c != 0 && c != kCr) {
    append_run(k, &c, 1);  // a LF inside quotes, another control byte
    *start = false;
  }
  ++*i;
  return true;
}

// What read_line() would take of the n buffered bytes at `bytes`, one column after another;
// returns how many bytes that was, stopping before the first byte whose meaning depends on
// more than it and the byte after it (a CR before a CR, a byte at the end of the buffer that
// needs its successor). On the way:
//   - a run goes to the column at once, a block at a time (run_length);
//   - outside quotes, a comma moves on to the next column, and the last value comma ends
//     the value columns; a LF ends the line, pending as step_line() leaves it;
//   - a double quote opens quotes, and inside them a doubled one is stored as one and any
//     other closes them; inside them commas and LF are stored;
//   - a byte 0 is no character, and a control byte other than CR and LF is stored;
//   - a CR before any byte but a CR is dropped and that byte taken in its place, which is all
//     step_line() does with it: it takes the byte after a CR through the same rules;
//   - an apostrophe at the start of a column before a byte that is simply stored is dropped,
//     as step_line() drops it and stores the byte after it as read.
// The third form of the column rule (load/csv_reader.h), for the lines that are no fast line:
// zcfload on bench/run.sh's 32,000 short cities takes 5.6 ms with it and 6.1 ms with the rule
// form reading the rest of such a line (1.7 against 1.9 ms on 3,200), medians of 21
// alternating runs of the two builds under bench/timed.cc.
// kChecked, for a listener, also leaves to the rule form an apostrophe at a column's start
// (but one before a 0, which is written for the drop), a byte 0, a LF inside quotes and a run
// that would fill the column's text.
template <bool kChecked>
size_t CsvReader::take_columns(const uint8_t* bytes, size_t n) {
  // The state in locals, which the stores into the columns cannot be taken to change.
  bool start = at_start_;
  bool quoted = in_quotes_;
  auto k = static_cast<size_t>(column_index_);
  size_t i = 0;
  while (i < n) {
    if (start && bytes[i] == kApostrophe) {
      if (!drops_apostrophe_at<kChecked>(bytes, n, i, quoted)) break;
      ++i;
    }
    if (start && !quoted && take_short_column(bytes, n, &i, k)) {
      if (++k == kValueColumns) break;
      continue;
    }
    size_t run = quoted ? run_length<kEndsQuotedColumnRun>(bytes + i, n - i)
                        : run_length<kEndsColumnRun>(bytes + i, n - i);
    if (run > 0) {
      if (kChecked && run > zcf::kMaxText - lengths_[k]) break;  // it would be cut
      append_run(k, bytes + i, run);
      start = false;
      i += run;
      if (i == n) break;
    }
    uint8_t c = bytes[i];
    if (c == kQuote && !quoted) {
      quoted = true;
      ++i;
    } else if (c == kQuote) {
      if (i + 1 == n) break;
      if (bytes[i + 1] == kQuote) {
        append_run(k, &c, 1);
        start = false;
        i += 2;
      } else {
        quoted = false;
        ++i;
      }
    } else if (c == kComma && !quoted) {
      ++i;
      start = true;
      if (++k == kValueColumns) break;
    } else if (c == kLf && !quoted) {
      ++i;
      pending_ = kLf;
      line_done_ = true;
      break;
    } else if (!take_control_byte<kChecked>(bytes, n, &i, k, &start)) {
      break;
    }
  }
  at_start_ = start;
  in_quotes_ = quoted;
  column_index_ = static_cast<int>(k);
  return i;
}

// What read_note() would store of the n buffered bytes at `bytes`; returns how many bytes it
// took, stopping before the first byte whose meaning depends on more than it and the byte
// after it, or that would pass kMaxNoteBytes (read_note() then finds the note too long). On
// the way:
//   - a run goes in at once, a block at a time (copy_run);
//   - inside quotes, a LF is stored as CR LF and a doubled double quote as one;
//   - a slash before r is nothing, before n a line break (CR LF), before anything else a
//     slash, and the byte after it is then taken as the next byte, as step_note() takes it;
//   - a byte 0 is no character, and a control byte other than CR and LF is stored;
//   - a CR before any byte but a CR is dropped and that byte taken in its place.
// A LF outside quotes, which ends the note, and a double quote that opens or closes quotes
// are left to the rule form.
//
// One loop of some 50 lines: the note's length and state stay in registers through it, which
// a call per escape would spill.
// kChecked, for a listener, also leaves a byte 0 and a slash to the rule form.
template <bool kChecked>
size_t CsvReader::take_note_bytes(const uint8_t* bytes, size_t n) {
  // The note's length and state in locals, which the stores into the note cannot be taken to
  // change.
  char* note = note_to_;
  size_t length = note_length_;
  const bool quoted = in_quotes_;
  size_t i = 0;
  while (i < n) {
    size_t left = kMaxNoteBytes - length;
    size_t run = copy_run<kEndsNoteRun>(bytes + i, std::min(n - i, left), note + length);
    length += run;
    i += run;
    left -= run;
    if (i == n || left == 0) break;
    uint8_t c = bytes[i];
    // The byte that ends most runs in a note as zcfdump writes it comes first.
    if (c == kLf && quoted && left >= 2) {
      note[length++] = static_cast<char>(kCr);
      note[length++] = static_cast<char>(kLf);
      ++i;
      continue;
    }
    if (c == 0) {
      if (kChecked) break;
      ++i;
      continue;
    }
    if (i + 1 == n) break;
    uint8_t after = bytes[i + 1];
    if (c == kCr) {
      if (after == kCr) break;
      ++i;
    } else if (kChecked && c == kSlash) {
      break;
    } else if (c == kQuote && quoted && after == kQuote) {
      note[length++] = static_cast<char>(kQuote);
      i += 2;
    } else if (c == kSlash && after == 'r') {
      i += 2;
    } else if (c == kSlash && after == 'n' && left >= 2) {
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
