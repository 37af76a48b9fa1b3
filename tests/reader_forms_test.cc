// The reader's fast form against its rule form (load/csv_reader.h), as the load tool reads a
// text: read_city_line_fast(), then read_city_line_by_rule() for the rest of a line that is no
// fast line, and read_note_fast(). The same lines, column texts, notes and end, on many seeded
// random texts made of the bytes that matter to the rules and on lines as zcfdump writes
// them, through buffers of several sizes; each fast line's record is the record builder's
// (tests/reference/record.h) for the rule form's columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>

#include "load/csv_reader.h"
#include "load/number.h"
#include "load/record_builder.h"
#include "tests/reader_lines.h"
#include "tests/reference/record.h"
#include "tests/zcf_builder.h"
#include "zcf/city.h"
#include "zcf/memory_file.h"

namespace zcftest {
namespace {

// The columns of a record that a fast line was built into: its text columns as the record
// holds them, and its number columns as the value of their slot, which is all a record keeps
// of them; to_slots() puts a line read by the rule form in the same terms.
std::array<std::string, zcf::kValueColumns> fast_line_columns(const uint8_t* record) {
  zcf::CityRecord city{record + zcf::kHeaderSize, zcf::decode_header(record).payload_length()};
  std::array<std::string, zcf::kValueColumns> columns;
  for (int k = 0; k < zcf::kValueColumns; ++k) {
    columns[static_cast<size_t>(k)] =
        zcf::is_text_column(k)
            ? std::string(city.text(k))
            : std::to_string(zcf::get_u16(city.payload + 2 * static_cast<size_t>(k)));
  }
  return columns;
}

void to_slots(ReadLine* line) {
  for (int k = 0; k < zcf::kValueColumns; ++k) {
    std::string& column = line->columns[static_cast<size_t>(k)];
    if (!zcf::is_text_column(k)) column = std::to_string(load::number_slot(column));
  }
}

TextRead with_slots(TextRead read) {
  for (ReadLine& line : read.lines) to_slots(&line);
  return read;
}

// What the load tool's reader makes of `text` with its fast form, number columns as slots;
// *fast (when given) counts the lines taken as fast lines.
TextRead read_as_the_load(const std::string& text, size_t buffer_size, size_t* fast = nullptr) {
  zcf::os::MemoryFile file(text);
  TextRead result;
  load::CsvReader reader(buffer_size);
  reader.attach(file.file());
  std::vector<uint8_t> record(load::kMaxCityRecord + zcf::kMaxBlockSize);
  for (;;) {
    ReadLine line;
    // Stale bytes, as the append buffer holds: the record must not count on zeros.
    std::fill(record.begin(), record.end(), uint8_t{0xA5});
    load::FastLine fast_line;
    if (reader.read_city_line_fast(1, record.data(), &fast_line)) result.failed = true;
    if (fast_line.taken != 0) {
      if (fast != nullptr) ++*fast;
      line.columns = fast_line_columns(record.data());
      // The record is laid out as the record builder lays out the same columns.
      std::string_view columns[zcf::kValueColumns];
      for (int k = 0; k < zcf::kValueColumns; ++k)
        columns[k] = line.columns[static_cast<size_t>(k)];
      std::vector<uint8_t> built(load::kMaxCityRecord);
      size_t size = load::build_city_record(columns, 1, zcf::NO_NOTE, built.data());
      EXPECT_EQ(fast_line.record_size, size);
      EXPECT_EQ(std::basic_string_view<uint8_t>(record.data(), fast_line.record_size),
                std::basic_string_view<uint8_t>(built.data(), size));
      EXPECT_EQ(columns[0].size(), fast_line.name_size);
    } else {
      load::Line found;
      if (reader.read_city_line_by_rule(&found)) result.failed = true;
      if (found == load::Line::kEndOfText) break;
      if (found == load::Line::kTooShort) {
        result.ended_by_short_line = true;
        break;
      }
      for (int k = 0; k < zcf::kValueColumns; ++k)
        line.columns[static_cast<size_t>(k)] = reader.column(k);
      to_slots(&line);
    }
    if (!add_line(reader, true, line, &result)) break;
  }
  return result;
}

// Random text from an alphabet weighted towards the bytes the rules treat specially.
std::string random_text(std::mt19937& rng, size_t length) {
  static const std::string kAlphabet = ",,,,,,,,,,\"\"\"\"\"''\r\r\n\n\n//rn\x1a\0ab0$ \t-+9Z\xff";
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::string text;
  for (size_t i = 0; i < length; ++i) text += kAlphabet[pick(rng)];
  return text;
}

std::string visible(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b < 127) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

// The load's reading of `text` through buffers of each size against the rule form's through
// the default buffer; with rule_too, the rule form's through each size as well.
testing::AssertionResult reads_as_the_rule(const std::string& text,
                                           std::initializer_list<size_t> buffer_sizes,
                                           bool rule_too) {
  TextRead expected = read_by_rule(text);
  for (size_t buffer_size : buffer_sizes) {
    if (rule_too && read_by_rule(text, buffer_size) != expected) {
      return testing::AssertionFailure()
             << "the rule form differs; text: " << visible(text) << "\nbuffer: " << buffer_size;
    }
    if (read_as_the_load(text, buffer_size) != with_slots(expected)) {
      return testing::AssertionFailure()
             << "the load differs; text: " << visible(text) << "\nbuffer: " << buffer_size;
    }
  }
  return testing::AssertionSuccess();
}

TEST(ReaderForms, RandomTexts) {
  std::mt19937 rng(20261222);
  std::uniform_int_distribution<size_t> length(0, 400);
  for (int i = 0; i < 20000; ++i) {
    std::string text = random_text(rng, length(rng));
    // Fewer special bytes in some texts, so that lines run long and columns fill up.
    if (i % 3 == 0) {
      for (char& c : text) {
        if ((c == '\n' || c == '\x1a' || c == '"') && rng() % 4 != 0) c = 'x';
      }
    }
    ASSERT_TRUE(reads_as_the_rule(text, {1, 5, 64, size_t{1} << 16}, true));
  }
}

// Lines much as zcfdump writes them, read as the load tool reads them: most are fast lines,
// built straight into their records; the others carry what makes a line no fast line (a
// quoted column, a byte the rules give a meaning to, a last value comma too far in) or sit where
// the buffer holds too little of them. Numbers come in every form the number rule knows.
TEST(ReaderForms, FastLinesAsTheLoadToolReadsThem) {
  std::mt19937 rng(20261225);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  static const char* const kNumbers[] = {
      "0",  "-1",    "7",    "-32768", "65535", "99999999", "-12345678", "2147483648", " 12",
      "+5", "$7fff", "-$1F", "1e3",    "",      "'012",     "--3",       "$",          "123456789"};
  static const std::string kRare("\"\r\n\0\t\x01\x0d'\x1a,", 10);
  size_t fast = 0;
  size_t lines = 0;
  for (int i = 0; i < 1500; ++i) {
    std::string text;
    for (int line = 0; line < 8; ++line, ++lines) {
      for (int k = 0; k < zcf::kValueColumns; ++k) {
        if (!zcf::is_text_column(k)) {
          text += kNumbers[pick(std::size(kNumbers))];
        } else {
          std::string word;
          size_t length = pick(10) == 0 ? pick(90) : pick(12);
          for (size_t j = 0; j < length; ++j) word += static_cast<char>('a' + pick(26));
          if (pick(60) == 0) {
            text += "\"" + word + std::string(pick(3), ',') + "\"";
          } else {
            text += (pick(5) == 0 ? "'" : "") + word;
          }
        }
        if (pick(150) == 0) text += kRare[pick(kRare.size())];
        text += ',';
      }
      switch (pick(5)) {
        case 0:
          text += "\"a note, with\na line break and \"\"quotes\"\"\"";
          break;
        case 1:
          text += "an unquoted/nnote";
          break;
        case 2:
          text += "\"\"";
          break;
        case 3:
          text += "\rafter a lone CR";  // dropped, the note's first byte read in its place
          break;
        default:
          break;
      }
      text += pick(10) == 0 ? "\n" : "\r\n";
    }
    TextRead expected = with_slots(read_by_rule(text));
    for (size_t buffer_size : {size_t{200}, size_t{1000}, size_t{1} << 16}) {
      ASSERT_EQ(read_as_the_load(text, buffer_size, &fast), expected)
          << "text: " << visible(text) << "\nbuffer: " << buffer_size;
    }
  }
  // Many lines were fast lines, so the comparison above is much about them.
  EXPECT_GT(fast, lines / 2);
}

// Lines as a spreadsheet saves a dump again: every text cell in double quotes, numbers bare,
// LF line ends, now and then a doubled quote, a comma, a line break, an apostrophe right
// behind the opening quote or a CR in a cell. None is a fast line: take_columns() takes their
// quoted columns, through buffers that cut them anywhere.
TEST(ReaderForms, SpreadsheetSavedLines) {
  std::mt19937 rng(20270103);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  static const char* const kInside[] = {"\"\"", ",", "\n", "'", "\r\n", "\r"};
  for (int i = 0; i < 1500; ++i) {
    std::string text;
    for (int line = 0; line < 6; ++line) {
      for (int k = 0; k < zcf::kValueColumns; ++k) {
        if (!zcf::is_text_column(k)) {
          text += std::to_string(static_cast<int>(pick(70000)) - 35000);
        } else if (pick(4) != 0) {
          std::string cell = pick(3) == 0 ? "'" : "";
          for (size_t j = pick(30); j > 0; --j) cell += static_cast<char>('a' + pick(26));
          if (pick(8) == 0) cell.insert(pick(cell.size() + 1), kInside[pick(std::size(kInside))]);
          text += "\"" + cell + "\"";
        }
        text += ',';
      }
      if (pick(3) == 0) text += "\"a note, \"\"quoted\"\"\nover two lines\"";
      text += '\n';
    }
    ASSERT_TRUE(reads_as_the_rule(text, {16, 100, size_t{1} << 16}, false));
  }
}

// Lines of unquoted columns, as take_columns() takes them, with apostrophes at and
// after column starts and, now and then, one byte that is not simply stored right behind
// such an apostrophe or inside a column.
TEST(ReaderForms, UnquotedColumnsWithApostrophes) {
  std::mt19937 rng(20261224);
  static const std::string kRare("\",\r\n\0\t'\x1a", 8);
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    for (int line = 0; line < 6; ++line) {
      for (int k = 0; k < 13; ++k) {
        if (rng() % 3 == 0) text += '\'';
        if (rng() % 12 == 0) text += kRare[rng() % kRare.size()];
        text += std::string(rng() % 40, static_cast<char>('a' + rng() % 26));
        if (k < 12) text += ',';
      }
      text += "\r\n";
    }
    ASSERT_TRUE(reads_as_the_rule(text, {64, 100, size_t{1} << 16}, false));
  }
}

TEST(ReaderForms, LongColumnsAndNotes) {
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    std::string text;
    for (int line = 0; line < 4; ++line) {
      for (int k = 0; k < 12; ++k) text += std::string(rng() % 300, 'c') + ",";
      std::string note = random_text(rng, rng() % 3000);
      for (char& c : note) {
        if (c == '\x1a' || c == '\0') c = 'n';
      }
      text += rng() % 2 ? "\"" + note + "\"\r\n" : note + "\r\n";
    }
    ASSERT_TRUE(reads_as_the_rule(text, {7, 4096, size_t{1} << 16}, true));
  }
  // Notes around the limit of a record.
  for (size_t n : {65528u, 65529u, 65530u}) {
    for (const char* breaks : {"", "/n", "\n"}) {
      std::string text = std::string(12, ',') + "\"" + std::string(n - 2, 'x') + breaks + "\"\r\n";
      TextRead expected = read_by_rule(text);
      EXPECT_EQ(expected.note_too_long, n - 2 + (*breaks != 0 ? 2 : 0) > load::kMaxNoteBytes)
          << n << " " << breaks;
      ASSERT_EQ(read_as_the_load(text, 1 << 16), with_slots(expected)) << n << " " << breaks;
    }
  }
}

}  // namespace
}  // namespace zcftest
