// The city CSV reading rules written out step by step, one character at a time, with no
// buffering and no shortcuts: the yardstick that the load tool's fast reader is compared
// against on arbitrary text.
//
// Reading a whole text gives the lines the load tool would import: each with its value
// columns' texts and its note, and how the import ended.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "zcf/city.h"

namespace zcftest {

struct ReferenceLine {
  std::array<std::string, zcf::kValueColumns> columns;
  bool has_note = false;
  std::string note;

  bool operator==(const ReferenceLine&) const = default;
};

struct ReferenceRead {
  std::vector<ReferenceLine> lines;
  bool ended_by_short_line = false;  // a line with fewer than two commas
  bool note_too_long = false;        // the last line's note passed the limit

  bool operator==(const ReferenceRead&) const = default;
};

class ReferenceReader {
 public:
  static constexpr int kNone = -1;
  static constexpr size_t kMaxText = 255;
  static constexpr size_t kMaxNote = 65529;

  explicit ReferenceReader(std::string_view text) : text_(text.substr(0, text.find('\x1a'))) {}

  ReferenceRead read_all() {
    ReferenceRead result;
    while (!at_end()) {
      ReferenceLine line;
      if (!read_city_line_by_rule(line)) {
        result.ended_by_short_line = true;
        break;
      }
      if (line.has_note && !read_note(line.note)) {
        line.note.clear();  // abandoned where it overflowed
        result.lines.push_back(line);
        result.note_too_long = true;
        break;
      }
      result.lines.push_back(line);
    }
    return result;
  }

 private:
  // Reading the text: a byte 0 is no character; the text ends at its first byte 26.
  int read() {
    if (pos_ >= text_.size()) return kNone;
    auto byte = static_cast<unsigned char>(text_[pos_++]);
    return byte == 0 ? kNone : byte;
  }
  bool file_at_end() const { return pos_ >= text_.size(); }
  // A pending character still remains.
  bool at_end() const { return pending_ == kNone && file_at_end(); }
  int next() {
    if (pending_ == kNone) return read();
    int ch = pending_;
    pending_ = kNone;
    return ch;
  }
  void skip_line() {
    while (!file_at_end()) {
      if (text_[pos_++] == '\n') return;
    }
  }

  bool read_city_line_by_rule(ReferenceLine& line) {
    int column = 0;
    pending_ = kNone;
    in_quotes_ = false;
    bool at_start = true;
    bool done = false;
    while (!done) {
      int ch = next();
      if (ch == '\r') ch = read();
      if (!in_quotes_ && ch == '"') {
        in_quotes_ = true;
        ch = kNone;
      }
      if (at_start && ch == '\'') ch = read();
      if (in_quotes_ && ch == '"') {
        int c = read();
        if (c != '"') {
          in_quotes_ = false;
          pending_ = c;
          ch = kNone;
        }
      }
      if (!in_quotes_ && ch == ',') {
        ++column;
        ch = kNone;
        at_start = true;
      }
      if (!in_quotes_ && ch == '\n') {
        ch = kNone;
        pending_ = '\n';
        done = true;
      }
      if (ch != kNone) {
        std::string& text = line.columns[static_cast<size_t>(column)];
        if (text.size() < kMaxText) text += static_cast<char>(ch);
        at_start = false;
      }
      if (column == zcf::kValueColumns || at_end()) done = true;
    }
    in_quotes_ = false;
    if (column < 2) return false;

    // The note lookahead.
    int ch = next();
    if (ch == '\r') ch = read();
    pending_ = ch;
    if (ch == kNone || ch == '\n') return true;
    if (ch != '"') {
      line.has_note = true;
      return true;
    }
    in_quotes_ = true;
    int c = read();
    if (c != '"') {
      line.has_note = true;
      pending_ = c;
      return true;
    }
    // Two double quotes: no note, unless a third makes them a note that begins with one.
    int third = read();
    if (third == '"') {
      line.has_note = true;
      note_prefix_ = true;
      pending_ = kNone;
      return true;
    }
    in_quotes_ = false;
    if (third != '\n') skip_line();
    return true;
  }

  // False when the note passes the limit.
  bool read_note(std::string& note) {
    if (note_prefix_) {
      note += '"';
      note_prefix_ = false;
    }
    bool done = false;
    while (!done) {
      int ch = next();
      if (ch == '\r') ch = read();
      bool escaped_line_break = false;
      if (ch == '/') {
        int c = read();
        if (c == 'r') {
          ch = kNone;
        } else if (c == 'n') {
          ch = '\n';
          escaped_line_break = true;
        } else {
          pending_ = c;
        }
      }
      if (!in_quotes_ && ch == '"') {
        in_quotes_ = true;
        ch = kNone;
      }
      if (in_quotes_ && ch == '"') {
        int c = read();
        if (c != '"') {
          in_quotes_ = false;
          ch = kNone;
          done = true;
          if (c != '\n') skip_line();
        }
      }
      if (!in_quotes_ && ch == '\n' && !escaped_line_break) {
        ch = kNone;
        pending_ = '\n';
        done = true;
      }
      if (ch != kNone) {
        size_t size = ch == '\n' ? 2 : 1;
        if (note.size() + size > kMaxNote) return false;
        if (ch == '\n') note += '\r';
        note += static_cast<char>(ch);
      }
      if (at_end()) done = true;
    }
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int pending_ = kNone;
  bool in_quotes_ = false;
  bool note_prefix_ = false;
};

inline ReferenceRead reference_read(std::string_view text) {
  return ReferenceReader(text).read_all();
}

}  // namespace zcftest
