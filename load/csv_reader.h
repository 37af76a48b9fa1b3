// The reader of the city CSV text: per line, the value columns' texts, whether a note
// follows, and the note's bytes. The rules of the text are here, in this header, once.
//
// Two forms read by the same rules, and every change to them starts from the first:
//   - the rule form, read_city_line_by_rule() and read_note() (csv_reader.cc): one character
//     at a time with one character of push-back (pending), each rule below written as it
//     reads, in four small functions: step_line() for a character of a city line,
//     look_for_note() behind its last value comma, step_note() for a character of a note, and
//     TextInput::read() for a byte. Nothing else.
//   - the fast form, read_city_line_fast() and read_note_fast() (csv_reader_fast.cc), many
//     buffered bytes at once. A line as zcfdump writes nearly all of them (a fast line,
//     load/fast_line.h) is put straight into its city record. Of any other line
//     take_columns() takes the columns, quoted or not, and read_city_line_by_rule() reads the
//     rest of the line; of a note, the runs and common escapes are taken, and read_note()
//     reads the rest. Each stops before the first byte whose meaning depends on more than
//     itself and the byte after it, so the rule form goes on from a state both agree on.
// take_columns() is a third form of the column rule, beside step_line() and the fast line,
// for the lines that are no fast line (a third of the benchmark's, with a quoted column, and
// every line a spreadsheet saves with its texts quoted); its figure is above it.
// tests/reader_forms_test.cc holds the fast form to the rule form on random and zcfdump-like
// texts, fuzz/csv_fuzz.cc on any text, and tests/csv_reader_test.cc the rule form to its
// table of cases.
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

#include <array>
#include <cstddef>
#include <cstdint>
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
  // (load/read_listener.h). A reader with a listener is to be read through the fast form's
  // checked entries (kChecked), which leave to the rule form every byte where it would tell
  // of something: build_checked_fast_line() declines such a line, and the rest hand over at
  // an apostrophe at a column's start, a byte 0, a run that would fill a text, a line break
  // inside quotes, an unquoted note, and a slash in a note.
  void listen(ReadListener* listener) {
    listener_ = listener;
    input_.listen(listener);
  }
  // Where the next byte of the text is, counted from its start (a pending character aside).
  uint64_t position() const { return input_.position(); }

  // Reads the next city line into the column texts and decides whether a note follows. A
  // failed read of the text (a stop request included) is the result; *line then says what
  // was read before it. Goes on with a line that read_city_line_fast() began.
  zcf::Failure read_city_line_by_rule(Line* line);

  // The fast form of read_city_line_by_rule(). For a fast line whose whole is buffered, its
  // city record, with city_id and no note id, is built at `record` (which may be written up
  // to zcf::kMaxBlockSize bytes past kMaxCityRecord) straight from the text, and whether a
  // note follows is decided as the rule form decides it; the column texts are then left
  // empty. For any other line fast->taken is 0: the columns before the first byte the fast
  // form leaves to the rule form may have been taken into the column texts, and
  // read_city_line_by_rule() reads the rest of the line.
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
  // The note's bytes go to `to`, by default a buffer of the reader's; read_note_fast() may
  // write up to zcf::kMaxBlockSize bytes past kMaxNoteBytes there (kNoteSize in all).
  static constexpr size_t kNoteSize = zcf::block_store_size(kMaxNoteBytes);
  zcf::Failure read_note(char* to = nullptr);
  // The fast form of read_note(): the same note, its runs a block at a time.
  template <bool kChecked = false>
  zcf::Failure read_note_fast(char* to = nullptr);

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
    at_start_ = true;
    line_done_ = false;
    line_begun_ = false;
    has_note_ = false;
    note_opens_with_quote_ = false;
  }

  // The rule form (csv_reader.cc).
  bool read_line();
  void step_line(bool* at_start, bool* line_done);
  void look_for_note();
  void start_note(char* to);
  void read_note_bytes();
  bool step_note(bool* line_done);

  // The fast form (csv_reader_fast.cc); kChecked: for a reader with a listener.
  template <bool kChecked>
  void begin_line_fast();
  template <bool kChecked>
  size_t take_columns(const uint8_t* bytes, size_t n);
  bool take_short_column(const uint8_t* bytes, size_t n, size_t* i, size_t k);
  template <bool kChecked>
  bool take_control_byte(const uint8_t* bytes, size_t n, size_t* i, size_t k, bool* start);
  void append_run(size_t k, const uint8_t* bytes, size_t n);
  template <bool kChecked>
  size_t take_note_bytes(const uint8_t* bytes, size_t n);

  TextInput input_;
  ReadListener* listener_ = nullptr;
  int pending_ = kNoChar;
  bool in_quotes_ = false;
  int column_index_ = 0;
  // Where a city line stands between characters: at a column's start (where an apostrophe
  // is dropped), read through, and begun by the fast form for the rule form to go on with.
  bool at_start_ = true;
  bool line_done_ = false;
  bool line_begun_ = false;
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
