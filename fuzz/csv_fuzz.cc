// Arbitrary text through the city CSV reader, read as the load tool reads it: a city line,
// then its note when it announces one, until the text ends or a line ends the import. The
// reader alone, without the load around it, runs far more texts a second.
//
// The first input byte picks the reader's buffer size, so that refills fall at every place
// in a line, and whether the reader's fast form reads as the load tool reads (fast lines built
// straight into records, each then checked byte for byte against the record builder's for
// the rule form's column texts). Checked on the way: every line, column text and note is what
// the rule form alone gives with the default buffer (tests/reader_lines.h), texts and notes
// stay within their limits, every line makes progress (no loop can spin without reading), the
// character stream ends exactly at the text's end or its first byte 26, and every number
// column has the value that an independent reading of the number rule gives.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "load/csv_reader.h"
#include "load/number.h"
#include "load/record_builder.h"
#include "load/text_input.h"
#include "tests/reader_lines.h"
#include "tests/reference/record.h"
#include "zcf/city.h"
#include "zcf/memory_file.h"
#include "zcf/os.h"

namespace {

using namespace zcf;
using namespace load;

std::optional<uint32_t> digit_value(char c, unsigned base) {
  unsigned v;
  if (c >= '0' && c <= '9') {
    v = static_cast<unsigned>(c - '0');
  } else if (base == 16 && c >= 'a' && c <= 'f') {
    v = static_cast<unsigned>(c - 'a' + 10);
  } else if (base == 16 && c >= 'A' && c <= 'F') {
    v = static_cast<unsigned>(c - 'A' + 10);
  } else {
    return std::nullopt;
  }
  return v < base ? std::optional<uint32_t>(v) : std::nullopt;
}

// The number rule, read again from its description: blanks, one sign, then decimal digits
// in the signed 32-bit range or a dollar sign and one to eight significant hex digits.
int32_t reference_number(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i < t.size() && t[i] == '$') {
    ++i;
    if (i == t.size()) return 0;
    uint64_t value = 0;
    int significant = 0;
    for (; i < t.size(); ++i) {
      std::optional<uint32_t> d = digit_value(t[i], 16);
      if (!d) return 0;
      if (significant > 0 || *d != 0) ++significant;
      if (significant > 8) return 0;
      value = value * 16 + *d;
    }
    auto pattern = static_cast<uint32_t>(value);
    return static_cast<int32_t>(negative ? 0u - pattern : pattern);
  }
  if (i == t.size()) return 0;
  int64_t value = 0;
  for (; i < t.size(); ++i) {
    std::optional<uint32_t> d = digit_value(t[i], 10);
    if (!d) return 0;
    value = value * 10 + *d;
    if (value > 2147483648LL) return 0;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return 0;
  return static_cast<int32_t>(value);
}

void check_characters(const zcf::os::MemoryFile& file, std::string_view text, size_t buffer_size) {
  size_t expected = text.find('\x1a');
  if (expected == std::string_view::npos) expected = text.size();
  TextInput input(buffer_size);
  input.attach(file.file());
  size_t count = 0;
  while (!input.at_end()) {
    int ch = input.read();
    FUZZ_CHECK(count < expected);
    char byte = text[count++];
    FUZZ_CHECK(byte == 0 ? ch == kNoChar : ch == static_cast<unsigned char>(byte));
  }
  FUZZ_CHECK(count == expected);
  FUZZ_CHECK(!input.failure());
}

// The record of the rule form's line, as the record builder makes it.
std::basic_string<uint8_t> reference_record(const zcftest::ReadLine& line) {
  std::string_view columns[kValueColumns];
  for (int k = 0; k < kValueColumns; ++k) columns[k] = line.columns[static_cast<size_t>(k)];
  uint8_t record[kMaxCityRecord];
  size_t size = build_city_record(columns, 1, NO_NOTE, record);
  return {record, size};
}

void read_like_the_load_tool(const zcf::os::MemoryFile& file, std::string_view text,
                             size_t buffer_size, bool fast_form) {
  size_t text_size = text.size();
  // The same lines, texts and notes as the rule form alone reads.
  zcftest::TextRead expected = zcftest::read_by_rule(text);
  FUZZ_CHECK(!expected.failed);
  size_t line_index = 0;
  CsvReader reader(buffer_size);
  reader.attach(file.file());
  // Every city line takes at least one byte of the text; more lines than bytes is a spin.
  for (size_t lines = 0;; ++lines) {
    FUZZ_CHECK(lines <= text_size);
    FastLine fast;
    static uint8_t record[kMaxCityRecord + kMaxBlockSize];
    if (fast_form) FUZZ_CHECK(!reader.read_city_line_fast(1, record, &fast));
    if (fast.taken == 0) {
      Line found;
      FUZZ_CHECK(!reader.read_city_line_by_rule(&found));
      if (found == Line::kEndOfText) break;
      if (found == Line::kTooShort) {
        FUZZ_CHECK(expected.ended_by_short_line && line_index == expected.lines.size());
        break;
      }
    }
    FUZZ_CHECK(line_index < expected.lines.size());
    const zcftest::ReadLine& line = expected.lines[line_index++];
    if (fast.taken != 0) {
      FUZZ_CHECK(std::basic_string_view<uint8_t>(record, fast.record_size) ==
                 reference_record(line));
      FUZZ_CHECK(fast.name_size == line.columns[0].size());
    }
    for (int k = 0; k < kValueColumns && fast.taken == 0; ++k) {
      std::string_view column = reader.column(k);
      FUZZ_CHECK(column.size() <= kMaxText);
      FUZZ_CHECK(column == line.columns[static_cast<size_t>(k)]);
      if (!is_text_column(k)) {
        FUZZ_CHECK(number_value(column) == reference_number(column));
        FUZZ_CHECK(number_value_fast(column) == reference_number(column));
      }
    }
    FUZZ_CHECK(reader.has_note() == line.has_note);
    if (reader.has_note()) {
      FUZZ_CHECK(fast_form ? !reader.read_note_fast() : !reader.read_note());
      if (reader.note_too_long()) {
        FUZZ_CHECK(expected.note_too_long && line_index == expected.lines.size());
        break;
      }
      FUZZ_CHECK(reader.note().size() <= kMaxNoteBytes);
      FUZZ_CHECK(reader.note() == line.note);
    }
  }
  FUZZ_CHECK(line_index == expected.lines.size());
}

}  // namespace

// Each run's buffers are the last run's: fresh pages for each would cost more than the run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zcf::os::keep_released_memory(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zcf::os::MemoryFile file;
  if (size == 0) return 0;
  // 1 to 64 bytes, or the default buffer, with the fast form or the rule form alone.
  size_t buffer_size = data[0] < 192 ? 1 + data[0] % 64 : TextInput::kDefaultBufferSize;
  bool fast_form = data[0] >= 224 || data[0] % 2 == 1;
  std::string_view text = fuzz::as_text(data + 1, size - 1);

  file.assign(text);
  check_characters(file, text, buffer_size);
  file.assign(text);
  read_like_the_load_tool(file, text, buffer_size, fast_form);
  return 0;
}
