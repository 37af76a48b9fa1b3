// The reader's characters, for both its forms (csv_reader.cc, the rule form; csv_reader_fast.cc,
// the fast form), and the fast form's runs.
//
// A run is a stretch of buffered bytes that the rule form would simply store, one after
// another, so that it can be taken in one go. Every other byte is left to the code that gives
// it a meaning.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zcf/byte_block.h"

namespace load::runs {

inline constexpr int kLf = '\n';
inline constexpr int kCr = '\r';
inline constexpr int kQuote = '"';
inline constexpr int kApostrophe = '\'';
inline constexpr int kComma = ',';
inline constexpr int kSlash = '/';

// Where a run is, which decides the bytes that end it.
inline constexpr uint8_t kEndsColumnRun = 1;        // outside quotes in a city line
inline constexpr uint8_t kEndsQuotedColumnRun = 2;  // inside quotes in a city line
inline constexpr uint8_t kEndsNoteRun = 4;          // in a note, quoted or not

// Whether byte c ends a run of the given kind: the bytes the rules give a meaning to there,
// and the byte 0, which is no character.
inline constexpr bool ends_run(uint8_t kind, int c) {
  if (c == 0 || c == kCr || c == kQuote) return true;
  if (c == kLf) return kind != kEndsQuotedColumnRun;
  if (c == kComma) return kind == kEndsColumnRun;
  if (c == kSlash) return kind == kEndsNoteRun;
  return false;
}

// The bytes of a block that may end a run of the given kind: every one that does, and
// perhaps other control bytes, which then end the run early and are taken on their own.
template <uint8_t kind>
zcf::Matches run_ends(zcf::Block b) {
  zcf::Matches ends = zcf::low_control_bytes(b) | zcf::bytes_equal(b, kQuote);
  if constexpr (kind == kEndsColumnRun) ends = ends | zcf::bytes_equal(b, kComma);
  if constexpr (kind == kEndsNoteRun) ends = ends | zcf::bytes_equal(b, kSlash);
  return ends;
}

// How many of the n bytes at p come before the first one that ends a run of the given kind
// (or that may end it, see run_ends). A block at a time; the bytes behind the n may be read
// (TextInput keeps a block of them readable) but never count.
template <uint8_t kind>
size_t run_length(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i += zcf::kBlockSize) {
    size_t at = i + zcf::first_match(run_ends<kind>(zcf::load_block(p + i)));
    if (at < i + zcf::kBlockSize) return at < n ? at : n;
  }
  return n;
}

// As run_length(), and the bytes scanned are copied to `to` on the way, block by block, so a
// run costs no second pass: `to` may be written up to a block past the n.
template <uint8_t kind>
size_t copy_run(const uint8_t* p, size_t n, char* to) {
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

// A byte that a column simply stores, outside quotes or inside them: what follows an
// apostrophe at the start of a column when that apostrophe may be dropped on the spot.
template <uint8_t kind>
bool stored_as_is(uint8_t c) {
  return !ends_run(kind, c) && c != kApostrophe;
}

}  // namespace load::runs
