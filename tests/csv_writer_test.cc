// The dump tool's CSV writers column by column: text, number and note columns, and whole
// lines of the fast form against the rule form. A file of its own: the written
// form of a city line, which the reader's tests read back.
#include "dump/csv_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/guarded_bytes.h"
#include "tests/reference/note_column.h"
#include "tests/zcf_builder.h"

namespace dump {
namespace {

using zcftest::City;

// The fast writers may read kReadSlack bytes past a payload or a note, as the dump's windows
// allow. The tests put there every byte that matters to the writers, so that taking one of
// them for part of a text or a note would show in the output; the page behind them faults.
// The first two read as a slot of 13, inside a payload too short for its last slot, so that
// taking that slot from behind the payload would show a text.
const std::string kSlack("\r\0\"\n,'0\"\r\n,\0'0\"\r\n", kReadSlack);

constexpr int kAllTextColumns[] = {0, 1, 2, 3, 5, 9, 10, 11};

std::string text_column(int k, const std::string& text) {
  std::vector<char> out(kMaxColumnBytes + 16, '#');
  size_t n = write_text_column_by_rule(k, text, out.data());
  EXPECT_LE(n, kMaxColumnBytes);
  // Nothing written beyond what the call reports.
  EXPECT_EQ(out[n], '#');
  return std::string(out.data(), n);
}

struct TextCase {
  std::string text;
  std::string column;  // for every text column other than 2 and 3
  std::string column_2_and_3;
};

TEST(TextColumn, Table) {
  const std::string q255(255, '"');
  const TextCase cases[] = {
      {"", ",", ","},
      {"Oslo", "Oslo,", "Oslo,"},
      {"a b;c\tx", "a b;c\tx,", "a b;c\tx,"},
      // A comma or a double quote: enclosed, quotes doubled.
      {"a,b", "\"a,b\",", "\"a,b\","},
      {"x\"y", "\"x\"\"y\",", "\"x\"\"y\","},
      {"\"", "\"\"\"\",", "\"\"\"\","},
      {"\"\"", "\"\"\"\"\"\",", "\"\"\"\"\"\","},
      // A line break: enclosed too, so that the city stays one CSV record.
      {"a\r\nb", "\"a\r\nb\",", "\"a\r\nb\","},
      {"a\nb", "\"a\nb\",", "\"a\nb\","},
      {"\r", "\"\r\",", "\"\r\","},
      // A leading apostrophe is doubled, inside the quotes when quoted.
      {"'s-Hertogenbosch", "''s-Hertogenbosch,", "''s-Hertogenbosch,"},
      {"'", "'',", "'',"},
      {"'a,b", "\"''a,b\",", "\"''a,b\","},
      {"a'b'", "a'b',", "a'b',"},
      {"'0123", "''0123,", "''0123,"},
      // The leading zero keeps an apostrophe in columns 2 and 3, unquoted only.
      {"0123", "0123,", "'0123,"},
      {"0", "0,", "'0,"},
      {"00", "00,", "'00,"},
      {"10", "10,", "10,"},
      {" 0", " 0,", " 0,"},
      {"0,5", "\"0,5\",", "\"0,5\","},
      {"0\"", "\"0\"\"\",", "\"0\"\"\","},
      // Bytes above 127 and control bytes other than CR and LF pass as they are.
      {"Z\xFCrich\x1A", "Z\xFCrich\x1A,", "Z\xFCrich\x1A,"},
      // Full-length texts are never cut short by quoting.
      {std::string(255, 'a'), std::string(255, 'a') + ",", std::string(255, 'a') + ","},
      {q255, "\"" + q255 + q255 + "\",", "\"" + q255 + q255 + "\","},
      {"'" + std::string(254, '"'), "\"''" + std::string(508, '"') + "\",",
       "\"''" + std::string(508, '"') + "\","},
      {std::string(254, '0') + ",", "\"" + std::string(254, '0') + ",\",",
       "\"" + std::string(254, '0') + ",\","},
      {std::string(255, '0'), std::string(255, '0') + ",", "'" + std::string(255, '0') + ","},
  };
  for (const TextCase& c : cases) {
    for (int k : kAllTextColumns) {
      const std::string& want = (k == 2 || k == 3) ? c.column_2_and_3 : c.column;
      EXPECT_EQ(text_column(k, c.text), want) << "column " << k << ", text [" << c.text << "]";
    }
  }
}

// The value columns of a payload as the fast form writes them, read from memory that ends
// kReadSlack bytes behind it.
std::string value_columns(std::string_view payload) {
  zcftest::GuardedBytes bytes(payload, kSlack);
  std::vector<char> out(kColumnsSize);
  size_t n = write_value_columns_fast(zcf::CityRecord{bytes.data(), bytes.size()}, out.data());
  EXPECT_LE(n, kMaxColumnsBytes);
  return std::string(out.data(), n);
}

std::string value_columns(const City& city) {
  return value_columns(city.payload());
}

TEST(ValueColumns, TwelveColumnsEachWithItsComma) {
  struct Case {
    City city;
    std::string line;
  };
  const Case cases[] = {
      {City(), ",,,,0,,0,0,0,,,,"},
      {City().text(0, "Oslo").number(4, 60), "Oslo,,,,60,,0,0,0,,,,"},
      {City().number(4, -300).number(6, -1).number(7, -32768).number(8, 32767),
       ",,,,-300,,-1,-32768,32767,,,,"},
      {City().number(4, 7).number(6, 10).number(7, -9).number(8, 100), ",,,,7,,10,-9,100,,,,"},
      {City()
           .text(0, "0a")
           .text(1, "0b")
           .text(2, "0c")
           .text(3, "0d")
           .text(5, "0e")
           .text(9, "0f")
           .text(10, "0g")
           .text(11, "0h"),
       "0a,0b,'0c,'0d,0,0e,0,0,0,0f,0g,0h,"},
      // The note id plays no part in the twelve columns.
      {City().text(11, "x,y").note(5), ",,,,0,,0,0,0,,,\"x,y\","},
  };
  for (const Case& c : cases) EXPECT_EQ(value_columns(c.city), c.line);
}

// Every 16-bit value, in each number column, against the standard library's decimal form:
// the fast form takes the small magnitudes from a table and writes the others digit by
// digit, so each digit count and sign is met.
TEST(ValueColumns, EveryNumberIsWrittenInDecimal) {
  std::string payload = City().payload();
  for (int v = -32768; v <= 32767; ++v) {
    for (int k : {4, 6, 7, 8}) {
      zcf::put_u16(reinterpret_cast<uint8_t*>(payload.data()) + 2 * k,
                   static_cast<uint16_t>(static_cast<int16_t>(v)));
    }
    const std::string n = std::to_string(v);
    const std::string expected = ",,,," + n + ",," + n + "," + n + "," + n + ",,,,";
    std::string line = value_columns(payload);
    if (line != expected) {
      ADD_FAILURE() << v << " written as " << line;
      return;
    }
  }
}

TEST(ValueColumns, WidestPossibleLineFitsItsRoom) {
  City city;
  for (int k : kAllTextColumns) city.text(k, std::string(255, '"'));
  for (int k : {4, 6, 7, 8}) city.number(k, -32768);
  std::string line = value_columns(city);
  std::string quoted = "\"" + std::string(510, '"') + "\",";
  EXPECT_EQ(line, quoted + quoted + quoted + quoted + "-32768," + quoted + "-32768,-32768,-32768," +
                      quoted + quoted + quoted);
}

std::string with_u16(std::string payload, size_t offset, uint16_t v) {
  const char bytes[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  payload.replace(offset, 2, bytes, 2);
  return payload;
}

// However the payload is laid out, the fast form writes the rule form's line: the rule form
// reading from a payload flush against an inaccessible page, the fast form from one with only
// kReadSlack bytes behind it.
TEST(ValueColumns, AnyPayloadGivesTheRuleFormsLine) {
  std::vector<std::string> payloads;
  const std::string empty = City().payload();
  // One byte that matters at every place of a text, in an ordinary column, a leading-zero column
  // and the last one.
  for (char c : {',', '"', '\r', '\n', '\0', '\x01', '\'', '0', '\xFF', ' '}) {
    for (size_t at = 0; at < 20; ++at) {
      std::string text(20, 'a');
      text[at] = c;
      for (size_t slot : {size_t{0}, size_t{4}, size_t{22}}) {
        payloads.push_back(with_u16(empty, slot, 27) + text + '\0');
        payloads.push_back(with_u16(empty, slot, 27) + text);  // no 0 byte: runs to the end
      }
    }
  }
  // Texts of every length around the word size and the 255-byte limit, with no 0 byte.
  for (size_t n : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 254u, 255u, 256u, 300u}) {
    payloads.push_back(with_u16(empty, 0, 27) + std::string(n, 'b'));
    payloads.push_back(with_u16(with_u16(empty, 4, 27), 6, 27) + std::string(n, '0'));
    payloads.push_back(with_u16(empty, 0, 27) + std::string(n - 1, 'c') + '"');
  }
  // Payloads cut short, and slots that point at the end, past it, or into the slot area.
  std::string full =
      City().text(0, "first").text(3, "0,1").number(4, -7).text(11, "last").note(3).payload();
  for (size_t n = 0; n <= full.size(); ++n) payloads.push_back(full.substr(0, n));
  // Ending where the last slot would start, with a text where kSlack's slot points.
  payloads.push_back(with_u16(full, 12, 0x4141).substr(0, 2 * (zcf::kValueColumns - 1)));
  payloads.push_back(
      with_u16(with_u16(with_u16(full, 0, static_cast<uint16_t>(full.size())), 2, 0), 18, 22));
  payloads.push_back(
      with_u16(with_u16(full, 20, 0xFFFF), 22, static_cast<uint16_t>(full.size() - 1)));

  for (const std::string& payload : payloads) {
    zcftest::GuardedBytes bytes(payload);
    zcf::CityRecord city{bytes.data(), bytes.size()};
    std::vector<char> out(kMaxColumnsBytes);
    std::string by_rule(out.data(), write_value_columns_by_rule(city, out.data()));
    EXPECT_EQ(value_columns(payload), by_rule)
        << "payload of " << payload.size() << " bytes: [" << payload << "]";
  }
}

// Seeded random payloads, most laid out as the tools lay them out and some not, with texts
// of every length around the block sizes and the 255-byte limit, made of the bytes that
// matter: the fast form writes the rule form's line.
TEST(ValueColumns, FastFormIsTheRuleFormOnSeededPayloads) {
  std::mt19937 rng(20240611);
  const std::string alphabet("aZ0'\",\"\r\n\0\x01\x0D\x0E\x7F\x80\xFF ", 16);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  for (int round = 0; round < 20000; ++round) {
    std::string payload = City().payload();
    std::vector<uint16_t> slots(12);
    for (int k = 0; k < 12; ++k) {
      size_t length = pick(8) == 0 ? pick(300) : pick(24);
      std::string text;
      for (size_t i = 0; i < length; ++i) {
        text += pick(4) == 0 ? alphabet[pick(alphabet.size())] : static_cast<char>('a' + pick(26));
      }
      slots[static_cast<size_t>(k)] = static_cast<uint16_t>(payload.size());
      payload += text;
      if (pick(10) != 0) payload += '\0';
    }
    for (size_t k = 0; k < 12; ++k) {
      uint16_t slot = slots[k];
      if (pick(6) == 0) slot = static_cast<uint16_t>(pick(payload.size() + 3));
      if (pick(30) == 0) slot = static_cast<uint16_t>(rng());
      payload[2 * k] = static_cast<char>(slot & 0xFF);
      payload[2 * k + 1] = static_cast<char>(slot >> 8);
    }
    if (pick(20) == 0) payload.resize(pick(payload.size() + 1));
    zcftest::GuardedBytes bytes(payload);
    std::vector<char> out(kMaxColumnsBytes);
    std::string by_rule(out.data(),
                        write_value_columns_by_rule({bytes.data(), bytes.size()}, out.data()));
    std::string fast = value_columns(payload);
    if (fast != by_rule) {
      ADD_FAILURE() << "round " << round << ": fast [" << fast << "], by rule [" << by_rule << "]";
      return;
    }
  }
}

// The note column as the fast form writes it, read from memory that ends kReadSlack bytes
// behind the note, after checking it against the rule form's, read from memory that ends
// with the note.
std::string note_column(const std::string& note) {
  zcftest::GuardedBytes bytes(note, kSlack);
  std::vector<char> out(note_column_size(note.size()));
  size_t n = write_note_column_fast(bytes.data(), bytes.size(), out.data());
  EXPECT_LE(n, 2 * note.size() + 4);
  zcftest::GuardedBytes exact(note);
  std::vector<char> by_rule(2 * note.size() + 4);
  size_t m = write_note_column_by_rule(exact.data(), exact.size(), by_rule.data());
  EXPECT_EQ(std::string(out.data(), n), std::string(by_rule.data(), m)) << note;
  return std::string(out.data(), n);
}

TEST(NoteColumn, Table) {
  struct Case {
    std::string note;
    std::string column;
  };
  const Case cases[] = {
      {"", "\"\"\r\n"},
      {"Capital.", "\"Capital.\"\r\n"},
      // A stored CR LF line break becomes a bare LF; every CR is left out.
      {"one\r\ntwo", "\"one\ntwo\"\r\n"},
      {"a\r\n\r\nb\r\n", "\"a\n\nb\n\"\r\n"},
      {"\r", "\"\"\r\n"},
      {"a\rb\n", "\"ab\n\"\r\n"},
      {"say \"hi\"", "\"say \"\"hi\"\"\"\r\n"},
      {"\"", "\"\"\"\"\r\n"},
      // Commas, apostrophes and other bytes as they are.
      {"'0,5", "\"'0,5\"\r\n"},
      {std::string("a\0b\xFF", 4), std::string("\"a\0b\xFF\"\r\n", 8)},
      {std::string(1000, '"'), "\"" + std::string(2000, '"') + "\"\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(note_column(c.note), c.column) << c.note;
}

// A double quote or a CR at every place of a note, alone and in pairs, read from memory that
// ends with the note.
TEST(NoteColumn, QuotesAndCarriageReturnsAnywhere) {
  for (std::string special : {"\"", "\r", "\r\n", "\"\"", "\"\r", "\r\""}) {
    for (size_t at = 0; at <= 24; ++at) {
      std::string note = std::string(at, 'n') + special + std::string(24 - at, 'm');
      std::string want = "\"" + std::string(at, 'n');
      for (char c : special) {
        if (c == '"') want += "\"\"";
        if (c == '\n') want += c;
      }
      want += std::string(24 - at, 'm') + "\"\r\n";
      EXPECT_EQ(note_column(note), want) << note;
    }
  }
}

// Seeded random notes of every length up to a few blocks, made of the bytes that matter: the
// fast form writes the rule form's column (note_column() compares them).
TEST(NoteColumn, FastFormIsTheRuleFormOnSeededNotes) {
  std::mt19937 rng(7);
  const std::string alphabet("ab\"\r\n\0\xFF,", 8);
  for (int round = 0; round < 5000; ++round) {
    std::string note(rng() % 70, 'x');
    for (char& c : note) c = alphabet[rng() % alphabet.size()];
    note_column(note);
  }
}

}  // namespace
}  // namespace dump
