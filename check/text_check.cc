// The check of the text (check/text_check.h).
#include "check/text_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "check/encoding.h"
#include "load/number.h"
#include "zcf/city.h"
#include "zcf/format.h"

namespace check {
namespace {

using load::ReadEvent;
using zcf::Failure;

// The lines the tools write, which a text saved from their output begins with.
constexpr std::string_view kToolMessages[] = {
    "ZCF file not found: ", "file not found: ", "ZCF file in use: ", "Runtime error ",
    "importing ",           "usage: zcf",       "  dumps Zenolan",   "  loads Zenolan",
    "empty ZCF file: ",     "no free city id",  "no free note id",   "note too long",
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Whether a line holds anything but blanks, tabs and line ends.
class NonBlankLines {
 public:
  // Counts from the middle of a line: what is left of it is no line of its own.
  void start_inside_a_line() { skipping = true; }
  void take(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      uint8_t c = bytes[i];
      if (c == '\n') {
        count += filled ? 1 : 0;
        filled = false;
        skipping = false;
      } else if (!skipping && c != ' ' && c != '\t' && c != '\r' && c != 0 && c != 26) {
        filled = true;
      }
    }
  }
  uint64_t total() const { return count + (filled ? 1 : 0); }

 private:
  uint64_t count = 0;
  bool filled = false;
  bool skipping = false;
};

// How many LFs the n bytes at p hold, eight at a time.
uint64_t count_lfs(const uint8_t* p, size_t n) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  uint64_t count = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    uint64_t x = word ^ 0x0A0A0A0A0A0A0A0Au;                     // a LF byte becomes 0
    uint64_t zero_bytes = ~(((x & kLow7) + kLow7) | x | kLow7);  // 0x80 in each
    count += ((zero_bytes >> 7) * 0x0101010101010101u) >> 56;    // their sum
  }
  for (; i < n; ++i) count += p[i] == '\n' ? 1 : 0;
  return count;
}

bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

bool has_letter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || static_cast<uint8_t>(c) >= 0x80;
  });
}

// A text shown in a finding: its first bytes when it is long.
std::string_view shown(std::string_view text) {
  constexpr size_t kShown = 60;
  return text.substr(0, kShown);
}

class TextCheck final : public load::ReadListener {
 public:
  TextCheck(TextCheckBuffers& buffers, std::string_view name, const ZcfFacts& facts,
            std::string_view zcf_name, NewRecords* records, Report& report)
      : buffers_(buffers),
        reader_(buffers.reader),
        name_(name),
        facts_(facts),
        zcf_name_(zcf_name),
        records_(records),
        report_(report) {}

  // The listener.
  void heard(ReadEvent event, uint64_t position, int column) override;
  void text_read(const uint8_t* bytes, size_t n, uint64_t position) override;
  void text_taken(const uint8_t* bytes, size_t n, uint64_t position) override;

  // The import's progress: a city it takes.
  Failure line(std::string_view name, bool fast_line);

  // The fast form takes only the lines on which the reader would tell of nothing.
  static constexpr bool kChecksLines = true;

  // The import's sink, each unit into memory. The import asks it for space before each line,
  // where the line starts: a line the fast form takes tells nothing else.
  uint8_t* destination(size_t) {
    city_starts(reader_.position());
    return buffers_.unit.data();
  }
  Failure reserve(size_t, uint8_t** destination) {
    *destination = buffers_.unit.data();
    return zcf::kNoFailure;
  }
  void commit_unit(size_t n);

  // What the check says once the import has ended so.
  void finish(const load::Import& import, zcf::os::File file);

  uint64_t cities() const { return cities_; }
  uint64_t noted() const { return noted_; }

 private:
  uint64_t line_at(uint64_t position);
  // The line of the city being read, counted only when a finding needs it.
  uint64_t city_line() {
    if (city_line_ == 0) city_line_ = line_at(city_start_);
    return city_line_;
  }
  void city_starts(uint64_t position) {
    city_start_ = position;
    city_line_ = 0;
    apostrophes_ = cut_ = 0;
    break_column_ = -1;
    zero_byte_ = comma_in_note_ = open_at_end_ = slash_n_ = slash_r_ = false;
  }
  void look_at_texts(const uint8_t* record);
  void check_name(const uint8_t* record);
  bool begin(Kind kind, Severity severity = Severity::kWarning) {
    return report_.begin(kind, severity, name_, city_line());
  }
  void say(Kind kind, std::string_view words) {
    if (!begin(kind)) return;
    report_.text(words);
    report_.end();
  }
  void check_columns(bool header_row);
  void check_number(int k);
  bool check_header_row();
  void check_tool_message(std::string_view text);
  void check_encoding();
  // Whether more texts can still change the guess at the character set.
  bool guessing_encoding() const {
    return !facts_.utf8_texts && !(other_bytes_ && first_box_line_ != 0);
  }
  void report_end(std::string_view why, std::string_view detail, Severity severity, uint64_t behind,
                  bool this_line_too);
  uint64_t non_blank_lines_from(uint64_t position, zcf::os::File file);
  bool report_early_end(load::Line last, uint64_t after, zcf::os::File file);
  void report_no_city(bool ended_early);
  void report_refusal(load::Refusal refusal, uint64_t behind);

  TextCheckBuffers& buffers_;
  load::CsvReader& reader_;
  std::string_view name_;
  const ZcfFacts& facts_;
  std::string_view zcf_name_;
  NewRecords* records_;
  Report& report_;

  // The chunk of the text read last, and where its lines are counted up to.
  const uint8_t* chunk_ = nullptr;
  size_t chunk_size_ = 0;
  uint64_t chunk_position_ = 0;
  size_t counted_to_ = 0;
  uint64_t line_ = 1;

  // The city line being read (its line 0 until counted), and what was heard on it.
  uint64_t city_start_ = 0;
  uint64_t city_line_ = 0;
  uint16_t apostrophes_ = 0;  // a bit per column
  uint16_t cut_ = 0;          // a bit per column
  int break_column_ = -1;     // the first column that took a line break inside quotes
  bool zero_byte_ = false;
  bool comma_in_note_ = false;
  bool open_at_end_ = false;
  bool slash_n_ = false;
  bool slash_r_ = false;

  uint64_t ctrl_z_ = UINT64_MAX;
  uint64_t first_utf8_line_ = 0;
  uint64_t first_box_line_ = 0;
  bool other_bytes_ = false;
  uint64_t cities_ = 0;
  uint64_t noted_ = 0;
  Failure preview_failure_;
};

uint64_t TextCheck::line_at(uint64_t position) {
  size_t to = static_cast<size_t>(std::min<uint64_t>(position - chunk_position_, chunk_size_));
  if (to > counted_to_) {
    line_ += count_lfs(chunk_ + counted_to_, to - counted_to_);
    counted_to_ = to;
  }
  return line_;
}

void TextCheck::text_read(const uint8_t* bytes, size_t n, uint64_t position) {
  if (position == 0 &&
      std::string_view(reinterpret_cast<const char*>(bytes), n).starts_with(kByteOrderMark)) {
    if (report_.begin(Kind::kByteOrderMark, Severity::kWarning, name_, 1)) {
      report_.text(
          "the text begins with a UTF-8 byte order mark: its three bytes would become part of "
          "the first city's name");
      report_.end();
    }
  }
  chunk_ = bytes;
  chunk_size_ = n;
  chunk_position_ = position;
  counted_to_ = 0;
}

// The lines are counted a chunk at a time, before its bytes go; the city begun in it is
// given its line first.
void TextCheck::text_taken(const uint8_t*, size_t n, uint64_t position) {
  if (city_line_ == 0 && city_start_ >= position && city_start_ - position <= n) city_line();
  line_at(position + n);
}

void TextCheck::heard(ReadEvent event, uint64_t position, int column) {
  auto bit = static_cast<uint16_t>(column >= 0 ? 1u << column : 0u);
  switch (event) {
    case ReadEvent::kCityLineStarts:
      city_starts(position);
      break;
    case ReadEvent::kApostropheDropped:
      apostrophes_ |= bit;
      break;
    case ReadEvent::kTextFull:
      if ((cut_ & bit) == 0 && begin(Kind::kTextCut)) {
        report_.text("column ");
        report_.number(static_cast<uint64_t>(column));
        report_.text(" is longer than 255 bytes: it is cut to its first 255");
        report_.end();
      }
      cut_ |= bit;
      break;
    case ReadEvent::kZeroByte:
      if (!zero_byte_) say(Kind::kZeroByte, "a 0 byte on this city's line is dropped");
      zero_byte_ = true;
      break;
    case ReadEvent::kCtrlZ:
      ctrl_z_ = position;
      break;
    case ReadEvent::kLineBreakInQuotes:
      if (break_column_ < 0) break_column_ = column;
      break;
    case ReadEvent::kQuotesOpenAtEnd:
      open_at_end_ = true;
      if (!begin(Kind::kQuoteNeverCloses)) break;
      report_.text(reader_.has_note() ? "the note's quote never closes: the rest of the text "
                                        "becomes this city's note"
                                      : "a quote opens here and never closes: the rest of the "
                                        "text becomes part of this city");
      report_.end();
      break;
    case ReadEvent::kSlashN:
      if (!slash_n_) say(Kind::kSlashN, "'/n' in the note becomes a line break");
      slash_n_ = true;
      break;
    case ReadEvent::kSlashR:
      if (!slash_r_) say(Kind::kSlashR, "'/r' in the note is dropped");
      slash_r_ = true;
      break;
    case ReadEvent::kTwoQuotesNoNote:
      say(Kind::kTwoQuotesNoNote,
          "the note column begins with two double quotes: the city gets no note, and the rest "
          "of the line is skipped");
      break;
    case ReadEvent::kCommaInNote:
      comma_in_note_ = true;
      break;
  }
}

void TextCheck::check_number(int k) {
  std::string_view text = reader_.column(k);
  if (text.empty()) return;
  int32_t value = 0;
  // The number rule's fast form first: the column is readable past its end, as it needs.
  bool is_number = load::short_decimal_fast(text, &value);
  if (!is_number) {
    load::NumberReading reading = load::read_number(text);
    is_number = reading.is_number;
    value = reading.value;
  }
  if (!is_number) {
    if (!begin(Kind::kNotANumber)) return;
    report_.text("column ");
    report_.number(static_cast<uint64_t>(k));
    report_.text(" ");
    report_.bytes(shown(text));
    report_.text(" is no number by the load's rule: it loads as 0");
    report_.end();
    return;
  }
  auto stored = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value)));
  if (stored == value || !begin(Kind::kNumberTooLarge)) return;
  report_.text("column ");
  report_.number(static_cast<uint64_t>(k));
  report_.text(" ");
  report_.bytes(shown(text));
  report_.text(" does not fit a number column (-32768 to 32767): it loads as ");
  report_.signed_number(stored);
  report_.end();
}

// Whether the first line reads as a header row; says so when it does.
bool TextCheck::check_header_row() {
  int words = 0;
  for (int k = 0; k < zcf::kValueColumns; ++k) {
    if (zcf::is_text_column(k)) continue;
    std::string_view text = reader_.column(k);
    if (!load::read_number(text).is_number && has_letter(text)) ++words;
  }
  if (words < 2) return false;
  if (!begin(Kind::kHeaderRow)) return true;
  report_.text(
      "the first line reads as a header row (words where the number columns stand): "
      "it would be imported as a city named ");
  report_.bytes(shown(reader_.column(0)));
  report_.end();
  return true;
}

void TextCheck::check_tool_message(std::string_view text) {
  // Each message begins with one of these.
  if (text.empty() || std::string_view("ZfRiu ent").find(text[0]) == std::string_view::npos) {
    return;
  }
  for (std::string_view message : kToolMessages) {
    if (!text.starts_with(message) || !begin(Kind::kToolMessage)) continue;
    report_.text("the line is one of the tools' own messages (");
    report_.bytes(message);
    report_.text("), saved into the text");
    report_.end();
    return;
  }
}

// On a header row the words in the number columns are said once, by its own finding.
void TextCheck::check_columns(bool header_row) {
  for (int k = 0; k < zcf::kValueColumns; ++k) {
    auto bit = static_cast<uint16_t>(1u << k);
    // An apostrophe is written before a leading 0 (by zcfdump in columns 2 and 3, by
    // spreadsheets in any) and before a leading apostrophe (by zcfdump), for this very drop.
    std::string_view text = reader_.column(k);
    bool written_for_the_drop = text.starts_with('0') || text.starts_with('\'');
    if ((apostrophes_ & bit) != 0 && !written_for_the_drop && begin(Kind::kApostrophe)) {
      report_.text("the apostrophe at the start of column ");
      report_.number(static_cast<uint64_t>(k));
      report_.text(" is dropped");
      report_.end();
    }
    if (!zcf::is_text_column(k) && !header_row) check_number(k);
  }
}

// A city without a name, as a spreadsheet's empty row makes one.
void TextCheck::check_name(const uint8_t* record) {
  zcf::CityRecord city{record + zcf::kHeaderSize, zcf::decode_header(record).payload_length()};
  if (!city.text(0).empty() || !begin(Kind::kNoName)) return;
  std::string_view note = reader_.has_note() ? reader_.note() : std::string_view{};
  bool empty = city.size == zcf::STRING_AREA_START &&
               std::all_of(note.begin(), note.end(), [](char c) { return c == ','; });
  for (int k = 0; k < zcf::kValueColumns; ++k) {
    if (!zcf::is_text_column(k) && city.number(k) != 0) empty = false;
  }
  report_.text(empty ? "the line holds nothing but commas (a spreadsheet's empty row?): it would "
                       "be imported as a city with no name and every column empty"
                     : "the city has no name: column 0 is empty");
  report_.end();
}

// The texts of the city record, for the guess at their character set.
void TextCheck::look_at_texts(const uint8_t* record) {
  if (!guessing_encoding()) return;
  size_t size = zcf::decode_header(record).payload_length();
  zcf::CityRecord city{record + zcf::kHeaderSize, size};
  for (int k = 0; k < zcf::kValueColumns; ++k) {
    if (!zcf::is_text_column(k)) continue;
    std::string_view text = city.text(k);
    if (!any_high_byte(text)) continue;
    Bytes bytes = classify_bytes(text, text.size() == zcf::kMaxText);
    if (bytes == Bytes::kUtf8 && first_utf8_line_ == 0) first_utf8_line_ = city_line();
    if (bytes == Bytes::kOther) {
      other_bytes_ = true;
      if (first_box_line_ == 0 && has_cp850_box_drawing(text)) first_box_line_ = city_line();
    }
  }
}

// A line the fast form took leaves the reader's columns empty: it has nothing to find there
// (see load::build_checked_fast_line()) but in its name.
Failure TextCheck::line(std::string_view name, bool fast_line) {
  check_tool_message(name);
  if (fast_line) return zcf::kNoFailure;
  check_columns(cities_ == 0 && city_line() == 1 && check_header_row());
  if (break_column_ >= 0 && !open_at_end_ && begin(Kind::kQuoteOverLines)) {
    report_.text("a quote opens in column ");
    report_.number(static_cast<uint64_t>(break_column_));
    report_.text(" and closes on line ");
    report_.number(line_at(reader_.position() - 1));
    report_.text(": the city takes in the line breaks and the lines between");
    report_.end();
  }
  return zcf::kNoFailure;
}

void TextCheck::commit_unit(size_t n) {
  look_at_texts(buffers_.unit.data());
  check_name(buffers_.unit.data());
  ++cities_;
  if (reader_.has_note()) ++noted_;
  if (comma_in_note_ && begin(Kind::kNoteColumns)) {
    report_.text(
        "more than twelve value columns: what follows the twelfth comma becomes the "
        "note ");
    report_.bytes(shown(reader_.note()));
    report_.end();
  }
  if (records_->file.handle == zcf::os::kNoHandle || preview_failure_) return;
  size_t written;
  preview_failure_ = zcf::os::write_at(records_->file, buffers_.unit.data(), n, records_->size,
                                       &written, zcf::Target::kNoFile);
  records_->size += n;
}

void TextCheck::check_encoding() {
  if (facts_.utf8_texts) return;  // the database's texts are UTF-8 themselves
  uint64_t line = first_utf8_line_ != 0 && !other_bytes_ ? first_utf8_line_ : first_box_line_;
  if (line == 0 || !report_.begin(Kind::kEncoding, Severity::kWarning, name_, line)) return;
  std::string_view from = line == first_utf8_line_ ? "UTF-8" : "CP1252";
  report_.text(line == first_utf8_line_
                   ? "the text looks like UTF-8 (a guess), and the texts of ZCF files read as "
                     "CP850"
                   : "the text has bytes that CP850 shows as box drawing and CP1252 as letters: "
                     "it looks like CP1252 (a guess), and the texts of ZCF files read as CP850");
  if (facts_.other_8bit_texts) {
    report_.text(" (as those of ");
    report_.name(zcf_name_);
    report_.text(" do)");
  }
  report_.text("; to convert it: iconv -f ");
  report_.text(from);
  report_.text(" -t CP850 ");
  report_.name(name_);
  report_.text(" > converted.csv");
  report_.end();
}

uint64_t TextCheck::non_blank_lines_from(uint64_t position, zcf::os::File file) {
  NonBlankLines lines;
  if (position >= chunk_position_ && position - chunk_position_ <= chunk_size_) {
    auto from = static_cast<size_t>(position - chunk_position_);
    if (from > 0 && chunk_[from - 1] != '\n') lines.start_inside_a_line();
    lines.take(chunk_ + from, chunk_size_ - from);
  }
  // What the reader has not read yet; a failed read leaves the count as far as it got.
  for (;;) {
    size_t got = 0;
    Failure failure = zcf::os::read_some(file, buffers_.rest.data(), buffers_.rest.size(), &got,
                                         zcf::Target::kTextFile, zcf::Op::kReadText);
    if (failure || got == 0) break;
    lines.take(buffers_.rest.data(), got);
  }
  return lines.total();
}

void TextCheck::report_end(std::string_view why, std::string_view detail, Severity severity,
                           uint64_t behind, bool this_line_too) {
  if (!begin(Kind::kImportEnds, severity)) return;
  report_.text(why);
  report_.text(detail);
  if (this_line_too && behind == 0) {
    report_.text("; it would not be imported");
  } else if (behind != 0) {
    report_.text(this_line_too ? "; it and the " : "; the ");
    report_.number(behind);
    report_.text(behind == 1 ? " non-blank line" : " non-blank lines");
    report_.text(" behind it would not be imported");
  }
  report_.end();
}

void TextCheck::report_refusal(load::Refusal refusal, uint64_t behind) {
  std::string_view why;
  switch (refusal) {
    case load::Refusal::kNoFreeCityId:
      why = "the import stops here: no free city id is left";
      break;
    case load::Refusal::kNoFreeNoteId:
      why = "the import stops here: no free note id is left for this city's note";
      break;
    case load::Refusal::kNoteTooLong:
      why =
          "the import stops here: the note is too long (more than 65529 bytes) and this city "
          "is not imported";
      break;
    case load::Refusal::kEmptyZcfFile:
      why = "the import stops at the first city: the ZCF file is empty";
      break;
    case load::Refusal::kNone:
      return;
  }
  // The load's own message, without its line end or the name that follows it.
  std::string_view message = load::refusal_message(refusal);
  message = message.substr(0, message.find_first_of(":\r"));
  std::string detail = " (zcfload writes \"" + std::string(message) + "\")";
  report_end(why, detail, Severity::kError, behind, false);
}

void TextCheck::finish(const load::Import& import, zcf::os::File file) {
  check_encoding();
  if (import.failure) {
    if (import.failure.code == zcf::kInterrupted) return;
    if (report_.begin(Kind::kImportEnds, Severity::kError, name_)) {
      report_.text("the text cannot be read: zcfload would stop with status ");
      report_.number(import.failure.code);
      report_.end();
    }
    return;
  }
  uint64_t after = reader_.position();
  if (import.refusal != load::Refusal::kNone) {
    report_refusal(import.refusal, non_blank_lines_from(after, file));
    return;
  }
  bool ended_early = report_early_end(import.last, after, file);
  if (cities_ == 0 && facts_.loadable()) report_no_city(ended_early);
}

// Where the text ends the import before its end, said; false when it ends it at the end (a
// blank line there is no early end).
bool TextCheck::report_early_end(load::Line last, uint64_t after, zcf::os::File file) {
  // A line that the text's end cut short ends at the Ctrl-Z, when there is one.
  bool at_ctrl_z = ctrl_z_ != UINT64_MAX && after >= ctrl_z_;
  std::string_view first = reader_.column(0);
  bool blank = is_blank(first) && reader_.column(1).empty();
  if (last == load::Line::kTooShort && !(blank && at_ctrl_z)) {
    check_tool_message(first);
    uint64_t behind = non_blank_lines_from(at_ctrl_z ? ctrl_z_ + 1 : after, file);
    if (blank && behind == 0) return false;  // a blank line at the end
    std::string_view detail = blank                            ? " (a blank line)"
                              : first.find(';') != first.npos  ? " (split by semicolons?)"
                              : first.find('\t') != first.npos ? " (split by tabs?)"
                                                               : "";
    report_end("the import stops at this line, which has fewer than two commas", detail,
               Severity::kWarning, behind, !blank);
    return true;
  }
  if (ctrl_z_ == UINT64_MAX) return false;
  uint64_t behind = non_blank_lines_from(ctrl_z_ + 1, file);
  if (behind == 0) return false;
  city_line_ = line_at(ctrl_z_);
  report_end("the text ends at a Ctrl-Z byte (26) on this line, and nothing behind it is read", "",
             Severity::kWarning, behind, false);
  return true;
}

// A load that imports nothing still takes the file's one load, unless the file is empty.
void TextCheck::report_no_city(bool ended_early) {
  if (!report_.begin(Kind::kNoCityLine, Severity::kError, name_)) return;
  report_.text(ended_early
                   ? "the import stops before the first city"
                   : "the text holds no city line (it is empty, or holds only blank lines)");
  report_.text(": zcfload would import nothing");
  if (facts_.size != 0) {
    report_.text(" and still use up ");
    report_.name(zcf_name_);
    report_.text(" (it cuts the end record; a later load stops with status 100)");
  }
  report_.end();
}

}  // namespace

ImportForecast check_text(TextCheckBuffers& buffers, zcf::os::File file, std::string_view name,
                          load::ScanResult ids, bool zcf_empty, const ZcfFacts& facts,
                          std::string_view zcf_name, NewRecords* records, Report& report) {
  TextCheck check(buffers, name, facts, zcf_name, records, report);
  load::CsvReader& reader = buffers.reader;
  reader.attach(file);
  reader.listen(&check);
  ImportForecast forecast;
  forecast.import = load::import_text(reader, ids, check, check, zcf_empty);
  reader.listen(nullptr);
  check.finish(forecast.import, file);
  forecast.cities = check.cities();
  forecast.noted = check.noted();
  return forecast;
}

}  // namespace check
