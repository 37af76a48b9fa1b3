// The reader of the city CSV text: per line, the value columns' texts, whether a note
// follows, and the note's bytes. The rules of the text are here, in this header, once.
//
// Two forms read by the same rules, and every change to them starts from the first:
//   - the rule form, read_city_line_by_rule() and read_note(): "the steps", one character at
//     a time with one character of push-back (pending), each rule below written as it reads
//     (csv_reader.cc). tests/reference/ holds the same steps with no shortcut at all.
//   - the fast form, read_city_line_fast(): a line as zcfdump writes nearly all of them (a
//     fast line, load/fast_line.h), put straight into its city record; it leaves any other
//     line to the rule form, having read nothing of it.
// Inside the steps, take_columns() and take_note_bytes() (csv_reader_fast.cc) take what the
// steps would take of many buffered bytes at once, and hand back at the first byte whose
// meaning depends on more than itself and the byte after it.
//
// It is lax on purpose: besides what zcfdump writes it takes hand-made and spreadsheet-made
// lines.
//   - Double quotes may open anywhere in a column and enclose any part of it; inside them
//     commas, CR and LF are ordinary characters and a doubled quote stands for one.
//   - An apostrophe at the very start of a column is dropped (spreadsheets use it to keep a
//     leading zero); the character after it is taken as read, whatever it is.
//   - A CR is dropped and the character after it read in its place, so CR LF reads as LF.
//   - The line ends at a LF outside quotes, at the comma that ends its last value column
//     (its last value comma), or at the end of the text.
//   - Whatever follows the last value comma is the note, quoted or running to the end of the
//     line. Two double quotes there are no note (the rest of the line is skipped), unless a
//     third follows: that is a quoted note beginning with a doubled quote.
//   - In a note, a slash before r stands for nothing and a slash before n for a line break,
//     with or without quotes; line breaks are stored as CR LF.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "load/fast_line.h"
#include "load/read_listener.h"
#include "load/text_input.h"
#include "zcf/buffer.h"
#include "zcf/byte_block.h"
#include "zcf/city.h"
#include "zcf/failure.h"
#include "zcf/os.h"

namespace load {

using zcf::kMaxNoteBytes;

// What read_city_line_by_rule() found.
enum class Line {
  kCity,       // a city line: its columns, and whether a note follows
  kTooShort,   // fewer than two commas (a blank line): the import ends here
  kEndOfText,  // nothing left to read
};

class CsvReader {
 public:
  explicit CsvReader(size_t buffer_size = TextInput::kDefaultBufferSize);

  bool allocated() const { return input_.allocated() && note_.allocated(); }
  void attach(zcf::os::File file);
  // Tells `listener` (none: nullptr) what the rule form does with the text
  // (load/read_listener.h). With a listener the fast form is to be read_city_line_fast<true>(),
  // which declines every line on which an event can happen, and the shortcuts below hand over to
  // the steps at every byte that makes one: an apostrophe at a column's start, a byte 0, a run that
  // would fill a text, a line break inside quotes, every byte of an unquoted note, and a slash in a
  // note.
  void listen(ReadListener* listener) {
    listener_ = listener;
    input_.listen(listener);
  }
  // Where the next byte of the text is, counted from its start (a pending character aside).
  uint64_t position() const { return input_.position(); }

  // Reads the next city line into the column texts and decides whether a note follows. A
  // failed read of the text (a stop request included) is the result; *line then says what
  // was read before it.
  zcf::Failure read_city_line_by_rule(Line* line);

  // The fast form of read_city_line_by_rule(), for a fast line whose whole is buffered: its
  // city record, with city_id and no note id, is built at `record` (room:
  // zcf::block_room(kMaxCityRecord)) straight from the text, and whether a note follows is decided
  // as the steps decide it. The column texts are then left empty. When the next line is no such
  // line, fast->taken is 0 and nothing was read: read_city_line_by_rule() takes it.
  // kChecked, for a reader with a listener: the fast form is build_checked_fast_line(), which
  // leaves to the rule form every line on which it would tell of something.
  template <bool kChecked = false>
  zcf::Failure read_city_line_fast(uint16_t city_id, uint8_t* record, FastLine* fast);

  // Text of value column k (0 to zcf::kValueColumns - 1) of the last city line; at most
  // zcf::kMaxText bytes. Behind each text lie at least zcf::kMaxBlockSize more readable bytes (not
  // part of it), so that the texts may be copied a block at a time.
  std::string_view column(int k) const {
    auto i = static_cast<size_t>(k);
    return {texts_.bytes + i * zcf::kMaxText, lengths_[i]};
  }

  bool has_note() const { return has_note_; }

  // Reads the note announced by the last city line; call it before the next city line.
  // A note of more than kMaxNoteBytes stored bytes sets note_too_long() and is abandoned
  // where it overflowed, so the reader must not be used for further lines after that.
  // The note's bytes go to `to` (room: kNoteRoom), by default a buffer of the reader's. The
  // bytes are copied a block at a time, the room's last block taking the scraps.
  static constexpr size_t kNoteRoom = zcf::block_room(kMaxNoteBytes);
  zcf::Failure read_note(char* to = nullptr);

  std::string_view note() const { return {note_to_, note_length_}; }
  bool note_too_long() const { return note_too_long_; }

 private:
  // The pending character if there is one, otherwise the next one from the text.
  int next() {
    int ch = pending_;
    if (ch == kNoChar) return input_.read();
    pending_ = kNoChar;
    return ch;
  }

  // Appends n bytes to column k, as n calls of append() would, and no more than it has room
  // for. A short run is copied as one block, the bytes past it landing in the column's unused
  // part, which is cheaper than an exact copy; the bytes at `bytes` may be read a block past
  // the n (TextInput keeps them readable; a single byte is copied exactly).
  void append_run(size_t k, const uint8_t* bytes, size_t n) {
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

  void append(int ch) {
    auto k = static_cast<size_t>(column_index_);
    if (lengths_[k] < zcf::kMaxText) {
      texts_.bytes[k * zcf::kMaxText + lengths_[k]++] = static_cast<char>(ch);
    } else if (listener_ != nullptr) {
      hear(ReadEvent::kTextFull);
    }
  }
  // Tells the listener of an event at the byte read `back` bytes ago (1: the last), in the
  // current column.
  void hear(ReadEvent event, uint64_t back = 1) {
    listener_->heard(event, input_.position() - back, column_index_);
  }

  // True when no character is pending and the text has no byte left.
  bool at_end() { return pending_ == kNoChar && input_.at_end(); }
  // The state at the start of a line, before its first column.
  void start_line() {
    lengths_.fill(0);
    column_index_ = 0;
    pending_ = kNoChar;  // drops the LF that ended the previous line or note
    in_quotes_ = false;
    has_note_ = false;
    note_opens_with_quote_ = false;
  }

  // The steps (csv_reader.cc).
  bool read_line();
  bool take_buffered_columns(bool* at_start, bool* line_done);
  void step_line(bool* at_start, bool* line_done);
  void look_for_note();
  void read_note_bytes();
  bool step_note(bool* line_done);

  // What takes many bytes at once for the steps (csv_reader_fast.cc).
  size_t take_columns(const uint8_t* bytes, size_t n, bool* at_start, bool* line_done);
  bool take_short_column(const uint8_t* bytes, size_t n, size_t* i, size_t k, bool listening);
  size_t take_note_bytes(const uint8_t* bytes, size_t n);

  TextInput input_;
  ReadListener* listener_ = nullptr;
  int pending_ = kNoChar;
  bool in_quotes_ = false;
  int column_index_ = 0;
  // The column texts, column k from k * kMaxText on, and a block behind the last.
  zcf::SlackArray<zcf::kValueColumns * zcf::kMaxText> texts_;
  // At most kMaxText each; 16 bits keep the clearing of them at each line to a store or two.
  std::array<uint16_t, zcf::kValueColumns> lengths_{};
  bool has_note_ = false;
  bool note_opens_with_quote_ = false;
  zcf::Buffer note_;
  char* note_to_ = nullptr;  // where the note being read goes
  size_t note_length_ = 0;
  bool note_too_long_ = false;
};

}  // namespace load
