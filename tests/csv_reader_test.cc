// The load tool's city CSV reader on chosen texts: each rule's cases in tables, read through
// buffers of several sizes, and the reader's input (failed reads, byte 26, stop requests). A
// file of its own: where a change to the reading rules shows first, by name.
#include "load/csv_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "load/text_input.h"
#include "tests/layer_files.h"
#include "tests/temp_files.h"
#include "tests/zcf_builder.h"
#include "zcf/memory_file.h"
#include "zcf/os.h"
#include "zcf/os_fault.h"

namespace load {
namespace {

using namespace zcf;  // NOLINT: the record code's names read as the test's own

using namespace std::string_literals;

// Bytes made visible: CR, LF and control bytes escaped, and the separators of describe().
std::string visible(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '|' || c == '#' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 32 || b >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// One city as "col0|col1|..." up to its last non-empty column, then "#note" when it has one.
std::string describe(CsvReader& reader) {
  int last = kValueColumns - 1;
  while (last >= 0 && reader.column(last).empty()) --last;
  std::string out;
  for (int k = 0; k <= last; ++k) {
    if (k > 0) out += '|';
    out += visible(reader.column(k));
  }
  if (reader.has_note()) {
    EXPECT_FALSE(reader.read_note());
    out += '#';
    out += visible(reader.note());
  }
  return out;
}

// The reader of the text in `file`, its buffer of `buffer_size` bytes.
struct Reader {
  explicit Reader(os::File file, size_t buffer_size = TextInput::kDefaultBufferSize)
      : csv(buffer_size) {
    csv.attach(file);
  }
  // The next line, which must read without a failure.
  Line line() {
    Line found;
    EXPECT_FALSE(csv.read_city_line_by_rule(&found));
    return found;
  }
  CsvReader csv;
};

// The cities an import would take from `text`, read the way the load driver reads them.
std::vector<std::string> read_all(const std::string& text, size_t buffer_size) {
  os::MemoryFile file(text);
  Reader reader(file.file(), buffer_size);
  std::vector<std::string> cities;
  while (reader.line() == Line::kCity) cities.push_back(describe(reader.csv));
  return cities;
}

// Columns 0 to 11 and the twelfth comma, as zcfdump writes them, and how describe() shows them.
const std::string kTwelve = "1,2,3,4,5,6,7,8,9,10,11,12,";
const std::string kTwelveShown = "1|2|3|4|5|6|7|8|9|10|11|12";

struct ReadCase {
  const char* what;
  std::string text;
  std::vector<std::string> cities;
};

// GoogleTest names a case by this when it fails, instead of dumping the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << '"' << c.what << '"';
}

const std::vector<ReadCase> kReadCases = {
    // Line ends and the end of the import.
    {"three columns", "a,b,c\r\n", {"a|b|c"}},
    {"twelve columns without note",
     kTwelve + "\r\n" + kTwelve + "\r\n",
     {kTwelveShown, kTwelveShown}},
    {"LF-only line ends", "a,b,c\nd,e,f\n", {"a|b|c", "d|e|f"}},
    {"last line without a line end", "a,b,c\r\nd,e,f", {"a|b|c", "d|e|f"}},
    {"last line with a note and no line end", kTwelve + "fin", {kTwelveShown + "#fin"}},
    {"a blank line ends the import", "a,b,c\r\n\r\nd,e,f\r\n", {"a|b|c"}},
    {"a line with one comma ends the import", "a,b,c\r\nd,e\r\nf,g,h\r\n", {"a|b|c"}},
    {"empty text", "", {}},
    {"a CR before another character is dropped", "a\rb,c,d\r\n", {"ab|c|d"}},

    // Quotes in value columns.
    {"quoted comma", "\"a,b\",c,d\r\n", {"a,b|c|d"}},
    {"quoted commas do not count towards twelve",
     "\"1,2\",3,4,5,6,7,8,9,10,11,12,13,note\r\n",
     {"1,2|3|4|5|6|7|8|9|10|11|12|13#note"}},
    {"quoted CR LF keeps the LF", "\"a\r\nb\",c,d\r\n", {"a\\nb|c|d"}},
    {"doubled quote inside quotes", "\"x\"\"y\",b,c\r\n", {"x\"y|b|c"}},
    {"quotes opening mid-column", "ab\"c,d\"ef,g,h\r\n", {"abc,def|g|h"}},
    {"empty quoted column", "a,\"\",c\r\n", {"a||c"}},
    {"quoted column of one quote", "a,\"\"\"\",c\r\n", {"a|\"|c"}},
    {"unclosed quote runs to the end", "a,b,\"c\r\nd,e", {"a|b|c\\nd,e"}},
    {"quoted line break spans lines", "a,\"one\ntwo\",c\nd,e,f\n", {"a|one\\ntwo|c", "d|e|f"}},
    {"closing quote then a character at the very end", "a,b,\"c\"d", {"a|b|cd"}},

    // Apostrophes.
    {"leading apostrophe dropped", "x,y,'0123,a'b,''c\r\n", {"x|y|0123|a'b|'c"}},
    {"apostrophe after the opening quote is still leading", "\"'0,1\",b,c\r\n", {"0,1|b|c"}},
    {"apostrophe before CR LF keeps the CR", "a,b,'\r\nd,e,f\r\n", {"a|b|\\r", "d|e|f"}},
    {"apostrophe takes a comma as read", "a,',c\r\n", {"a||c"}},

    // The note column and the lookahead.
    {"unquoted note",
     kTwelve + "sunny days\r\n" + "x,y,z\r\n",
     {kTwelveShown + "#sunny days", "x|y|z"}},
    {"more than thirteen columns go to the note",
     kTwelve + "a,b,'c\r\n",
     {kTwelveShown + "#a,b,'c"}},
    {"quoted note with doubled quote and slash-n",
     kTwelve + "\"say \"\"hi\"\"/nbye\"\r\nx,y,z\r\n",
     {kTwelveShown + "#say \"hi\"\\r\\nbye", "x|y|z"}},
    {"quoted note spanning lines stores CR LF",
     kTwelve + "\"l1\r\nl2\nl3\"\r\nx,y,z\r\n",
     {kTwelveShown + "#l1\\r\\nl2\\r\\nl3", "x|y|z"}},
    {"rest of the line after a closing quote is skipped",
     kTwelve + "\"abc\"xyz,1,2\r\nx,y,z\r\n",
     {kTwelveShown + "#abc", "x|y|z"}},
    {"two quotes are no note and the line is skipped",
     kTwelve + "\"\"rest,1,2\r\nx,y,z\r\n",
     {kTwelveShown, "x|y|z"}},
    {"two quotes before a LF-only line end", kTwelve + "\"\"\nx,y,z\n", {kTwelveShown, "x|y|z"}},
    {"closing quote before a LF-only line end",
     kTwelve + "\"abc\"\nx,y,z\n",
     {kTwelveShown + "#abc", "x|y|z"}},
    {"two quotes before the line end", kTwelve + "\"\"\r\nx,y,z\r\n", {kTwelveShown, "x|y|z"}},
    {"three quotes open a note beginning with a quote",
     kTwelve + "\"\"\"quoted\"\" start\"\r\nx,y,z\r\n",
     {kTwelveShown + "#\"quoted\" start", "x|y|z"}},
    {"a note of one quote", kTwelve + "\"\"\"\"\r\nx,y,z\r\n", {kTwelveShown + "#\"", "x|y|z"}},
    {"a note beginning with a quote spanning lines",
     kTwelve + "\"\"\"a\nb\"\r\nx,y,z\r\n",
     {kTwelveShown + "#\"a\\r\\nb", "x|y|z"}},
    {"a quote in an unquoted note opens a quoted part",
     kTwelve + "ab\"c,d\"ef,g\r\nx,y,z\r\n",
     {kTwelveShown + "#abc,d", "x|y|z"}},
    {"a quoted part of an unquoted note may span lines",
     kTwelve + "ab\"c\nd\"\r\nx,y,z\r\n",
     {kTwelveShown + "#abc\\r\\nd", "x|y|z"}},
    {"CR after the twelfth comma is dropped", kTwelve + "\rnote\r\n", {kTwelveShown + "#note"}},
    {"opening quote at the very end is an empty note", kTwelve + "\"", {kTwelveShown + "#"}},

    // Slash escapes in notes.
    {"slash-r stands for nothing", kTwelve + "a/rb\r\n", {kTwelveShown + "#ab"}},
    {"slash-n outside quotes is stored and the note goes on",
     kTwelve + "one/ntwo,3\r\nx,y,z\r\n",
     {kTwelveShown + "#one\\r\\ntwo,3", "x|y|z"}},
    {"slash before another character stays",
     kTwelve + "a/x//nb/\r\n",
     {kTwelveShown + "#a/x/\\r\\nb/"}},
    {"slash and a character at the very end", kTwelve + "ab/c", {kTwelveShown + "#ab/c"}},
    {"slash at the very end", kTwelve + "ab/", {kTwelveShown + "#ab/"}},
    {"slash before a closing quote",
     kTwelve + "\"a/\"b\r\nx,y,z\r\n",
     {kTwelveShown + "#a/", "x|y|z"}},
    {"slash-r in a quoted note", kTwelve + "\"a/r/nb\"\r\n", {kTwelveShown + "#a\\r\\nb"}},

    // Bytes 26 and 0.
    {"byte 26 ends the text between lines",
     "a,b,c\r\n\x1A"
     "d,e,f\r\n",
     {"a|b|c"}},
    {"byte 26 ends the text inside a line",
     "a,b,c\x1A"
     "d,e,f\r\n",
     {"a|b|c"}},
    {"byte 26 ends a quoted note",
     kTwelve + "\"abc\x1A"
               "def\"\r\nx,y,z\r\n",
     {kTwelveShown + "#abc"}},
    {"byte 26 first",
     "\x1A"
     "a,b,c\r\n",
     {}},
    {"byte 0 in a column is not stored", "a\0b,c,d\r\n"s, {"ab|c|d"}},
    {"byte 0 in a note is not stored", kTwelve + "x\0y\r\n"s, {kTwelveShown + "#xy"}},
    {"byte 0 after the twelfth comma means no note",
     kTwelve + "\0a,b,c\r\n"s,
     {kTwelveShown, "a|b|c"}},
    {"byte 0 at the very end", "a,b,c\0"s, {"a|b|c"}},
};

class CsvReaderTest : public ::testing::TestWithParam<ReadCase> {};

// Every case is read through buffers of several sizes, so that each character position
// meets a refill somewhere.
TEST_P(CsvReaderTest, ReadsCities) {
  const ReadCase& c = GetParam();
  for (size_t buffer_size :
       {size_t{1}, size_t{2}, size_t{3}, size_t{7}, TextInput::kDefaultBufferSize}) {
    SCOPED_TRACE("buffer of " + std::to_string(buffer_size));
    EXPECT_EQ(read_all(c.text, buffer_size), c.cities);
  }
}

std::string case_name(const ::testing::TestParamInfo<ReadCase>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Csv, CsvReaderTest, ::testing::ValuesIn(kReadCases), case_name);

TEST(CsvReaderColumns, KeepFirst255Characters) {
  const std::string long_text(300, 'x');
  const std::string first = std::string(254, 'y') + "zw";
  for (const std::string& text : {long_text + ",b,c\r\n", "\"" + first + "\",b,c\r\n"}) {
    os::MemoryFile file(text);
    Reader reader(file.file(), 16);
    ASSERT_EQ(reader.line(), Line::kCity);
    EXPECT_EQ(reader.csv.column(0),
              text[0] == '"' ? first.substr(0, kMaxText) : long_text.substr(0, kMaxText));
    EXPECT_EQ(reader.csv.column(1), "b");
    EXPECT_EQ(reader.csv.column(2), "c");
  }
}

// A note longer than the default buffer, so that it is read across refills.
TEST(CsvReaderNotes, LongNoteSpansRefills) {
  std::string body(kMaxNoteBytes - 2, 'n');
  body[1000] = '"';  // doubled below, stored once
  std::string quoted;
  for (char c : body) quoted += c == '"' ? "\"\"" : std::string(1, c);
  const std::string text = kTwelve + "\"" + quoted + "\n\"\r\n" + "x,y,z\r\n";
  ASSERT_GT(text.size(), TextInput::kDefaultBufferSize);

  const std::vector<std::string> expected = {kTwelveShown + "#" + visible(body + "\r\n"), "x|y|z"};
  EXPECT_EQ(read_all(text, TextInput::kDefaultBufferSize), expected);
}

TEST(CsvReaderNotes, TooLongAtTheRecordLimit) {
  struct Case {
    const char* what;
    std::string note_column;
    bool too_long;
  };
  const std::string most(kMaxNoteBytes, 'a');
  const Case cases[] = {
      {"exactly the limit", most + "\r\n", false},
      {"one byte over", most + "a\r\n", true},
      {"a line break whose CR would pass the limit", "\"" + most.substr(1) + "\n\"\r\n", true},
      {"a line break that just fits", "\"" + most.substr(2) + "\n\"\r\n", false},
      {"an escaped line break over the limit", most.substr(1) + "/n\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::MemoryFile file(kTwelve + c.note_column);
    Reader reader(file.file());
    ASSERT_EQ(reader.line(), Line::kCity);
    ASSERT_TRUE(reader.csv.has_note());
    EXPECT_FALSE(reader.csv.read_note());
    EXPECT_EQ(reader.csv.note_too_long(), c.too_long);
    if (!c.too_long) {
      EXPECT_EQ(reader.csv.note().size(), kMaxNoteBytes);
    }
  }
}

// A failed read is the reader's result, and the text then looks ended.
os::Fault fail_every_read(os::Call call, size_t*) {
  return call == os::Call::kReadSome ? os::Fault::kIo : os::Fault::kNone;
}

TEST(CsvInput, FailedReadIsTheResultAndEndsTheText) {
  // A text of the system whose every read fails.
  zcftest::TempFile temp("a,b,c\r\n");
  os::File text;
  uint64_t size;
  ASSERT_FALSE(os::open_existing(temp.path().c_str(), os::OpenMode::kReadText, Target::kTextFile,
                                 &text, &size));
  os::set_fault_hook(fail_every_read);
  CsvReader reader;
  reader.attach(text);
  Line line;
  Failure failure = reader.read_city_line_by_rule(&line);
  EXPECT_EQ(line, Line::kEndOfText);
  EXPECT_TRUE(failure);
  EXPECT_EQ(failure.target, Target::kTextFile);
  EXPECT_EQ(failure.op, Op::kReadText);
  EXPECT_EQ(reader.read_city_line_by_rule(&line).code, failure.code);
  EXPECT_EQ(line, Line::kEndOfText);
  os::set_fault_hook(nullptr);
  EXPECT_FALSE(os::close(text, Target::kTextFile));
}

// Nothing behind a byte 26 is read: with the writer still open, a read past it would wait
// for ever.
TEST(CsvInput, NothingBehindByte26IsRead) {
  zcftest::LayerPipe pipe;
  pipe.write_bytes("a,b,c\x1Amore");
  Reader reader(pipe.read_end());
  ASSERT_EQ(reader.line(), Line::kCity);
  EXPECT_EQ(reader.csv.column(2), "c");
  EXPECT_EQ(reader.line(), Line::kEndOfText);
}

// A stop request ends a read that waits for a pipe, however it falls: before the wait
// begins, or while it lasts. One request is enough, and the stopper never has to repeat it.
TEST(CsvInput, StopRequestEndsAWaitingRead) {
#ifndef _WIN32
  struct sigaction saved[5];
  const int signals[5] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
  for (int i = 0; i < 5; ++i) sigaction(signals[i], nullptr, &saved[i]);
#endif
  os::install_stop_handlers();

  for (int delay_ms : {0, 1, 20}) {
    SCOPED_TRACE(delay_ms);
    os::clear_stop_request();
    zcftest::LayerPipe pipe;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      os::request_stop();
    });
    {
      Reader reader(pipe.read_end());
      Line line;
      EXPECT_EQ(reader.csv.read_city_line_by_rule(&line).code, kInterrupted);
    }
    stopper.join();
  }

  os::clear_stop_request();
#ifndef _WIN32
  for (int i = 0; i < 5; ++i) sigaction(signals[i], &saved[i], nullptr);
#endif
}

}  // namespace
}  // namespace load
