// zcfload as a user runs it: the bytes it appends, what it leaves of the file, its messages
// and its exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run_tool.h"
#include "tests/temp_files.h"
#include "tests/zcf_builder.h"

namespace zcftest {
namespace {

// The tool gets both files as paths and changes the ZCF file in place, so a test reads `zcf` again
// after the run to see what was zeroed, cut off and appended.
ToolRun load(const TempFile& zcf, const TempFile& text) {
  return run_tool(ZCFLOAD_PATH, {zcf.path(), text.path()});
}

// The city record the load tool writes for `city` (flags 2, texts in column order).
std::string loaded_city(uint16_t id, const City& city) {
  return city_record(id, city, kLoaded);
}
std::string loaded_note(uint16_t id, std::string_view text) {
  return note_record(id, text, kLoaded);
}

// A header record whose field at payload bytes 8 to 11 the scan must zero.
const std::string kHeader = header_record();
// The payload is sixteen zero bytes, so comparing with this also expects the default header
// payload to be 16 bytes long and zero outside that field.
const std::string kHeaderZeroed = header_record(std::string(16, '\0'));

TEST(Load, UsageForAnyOtherNumberOfArguments) {
  const std::string usage =
      "usage: zcfload ZCFfile TextFile\r\n"
      "  loads Zenolan files with cities in CSV text file\r\n";
  // None, one and three arguments all give the usage on standard output with status 0, not an
  // error.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"a.zcf"}, {"a.zcf", "b.csv", "c"}}) {
    ToolRun run = run_tool(ZCFLOAD_PATH, args);
    EXPECT_EQ(run.out, usage);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

TEST(Load, FilesThatCannotBeOpenedLeaveTheZcfFileAlone) {
  const std::string bytes = preamble() + kHeader + end_record();
  TempFile zcf(bytes);
  TempFile text("a,b,c\r\n");

  // Here the folder itself is missing, which gives status 3; a missing file in an existing folder
  // gives 2 further down.
  ToolRun run = run_tool(ZCFLOAD_PATH, {"/nonexistent-folder/x.zcf", text.path()});
  EXPECT_EQ(run.out, "ZCF file not found: /nonexistent-folder/x.zcf\r\n");
  EXPECT_EQ(run.status, 3);

  // A ZCF file is read and extended at positions: a device in its place is refused.
  run = run_tool(ZCFLOAD_PATH, {"/dev/null", text.path()});
  EXPECT_EQ(run.out, "ZCF file not found: /dev/null\r\n");
  EXPECT_EQ(run.status, 5);

  // The ZCF file opens and only the text file fails, so unchanged bytes show that the text file
  // must be open before the scan zeroes anything.
  run = run_tool(ZCFLOAD_PATH, {zcf.path(), temp_folder() + "/no-such-file.csv"});
  EXPECT_EQ(run.out, "file not found: " + temp_folder() + "/no-such-file.csv\r\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(zcf.read(), bytes) << "not even the header field may change";

  // A folder in place of the text file gets the same message as a missing file, and only the
  // status, 5 instead of 2, tells them apart.
  run = run_tool(ZCFLOAD_PATH, {zcf.path(), temp_folder()});
  EXPECT_EQ(run.out, "file not found: " + temp_folder() + "\r\n");
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(zcf.read(), bytes);
  EXPECT_EQ(run.err, "");
}

TEST(Load, NewIdsFollowTheHighestOnesIncludingDeletedRecords) {
  const std::string before = preamble() + kHeader + city_record(12, City().text(0, "x")) +
                             city_record(17, City().text(0, "gone"), kDeleted) +
                             note_record(3, "old", kDeleted) + note_record(2, "kept");
  // The cut skips the 4 bytes of the preamble and the original header record, so every record
  // behind them is expected back byte for byte.
  const std::string zeroed = preamble() + kHeaderZeroed + before.substr(kHeader.size() + 4);
  TempFile zcf(before + end_record() + "whatever stood behind");
  // Twelve commas put "a note" in the thirteenth column, the one that becomes a note record
  // instead of city text.
  TempFile text("Bergen,,,,,,,,,,,,a note\r\nTromso,b,c\r\n");

  ToolRun run = load(zcf, text);
  EXPECT_EQ(run.out, "importing Bergen\r\nimporting Tromso\r\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  // The highest ids, 17 and 3, both belong to deleted records, so the cities get 18 and 19 and the
  // note gets 4. A note record follows directly behind its city. The old end record and the text
  // behind it are gone, and no new end record is written.
  EXPECT_EQ(zcf.read(), zeroed + loaded_city(18, City().text(0, "Bergen").note(4)) +
                            loaded_note(4, "a note") +
                            loaded_city(19, City().text(0, "Tromso").text(1, "b").text(2, "c")));
}

TEST(Load, FirstIdsOfAFileWithoutCitiesOrNotes) {
  // Ids of 32768 and above are negative to the scan and never count.
  for (const std::string& records :
       {std::string(), city_record(40000, City()) + note_record(65535, "n")}) {
    // As signed 16-bit numbers 40000 is -25536 and 65535 is -1, so the second round must number
    // its records just as the round without any records does.
    TempFile zcf(preamble() + kHeader + records + end_record());
    TempFile text("A,,,,,,,,,,,,note\r\n");
    ToolRun run = load(zcf, text);
    EXPECT_EQ(run.status, 0);
    // With no id counted, cities start at 481 and notes at 1.
    EXPECT_EQ(zcf.read(), preamble() + kHeaderZeroed + records +
                              loaded_city(481, City().text(0, "A").note(1)) +
                              loaded_note(1, "note"));
  }
}

TEST(Load, CityPayloadFromColumnTexts) {
  TempFile zcf(preamble() + kHeader + end_record());
  // Three columns, then a full line with every number form and a note spanning two lines.
  TempFile text(
      "Oslo,Norway,'0150\r\n"
      "Rome,,\"a,b\",x,70000,y,-5,$1F, 12 ,tz,,last,\"two\nlines\"\r\n");
  ToolRun run = load(zcf, text);
  ASSERT_EQ(run.status, 0) << run.out;

  City oslo = City().text(0, "Oslo").text(1, "Norway").text(2, "0150");
  City rome = City()
                  .text(0, "Rome")
                  .text(2, "a,b")
                  .text(3, "x")
                  .number(4, 4464)
                  .text(5, "y")
                  .number(6, -5)
                  .number(7, 31)
                  .number(8, 0)
                  .text(9, "tz")
                  .text(11, "last")
                  .note(1);
  std::string three_columns = loaded_city(481, oslo);
  // The last three terms are the texts, each one byte longer than its characters: "Oslo" 5,
  // "Norway" 7, "0150" 5.
  EXPECT_EQ(three_columns.size(), 6u + 27 + 5 + 7 + 5);
  // The bare line feed inside the quoted note is stored as a carriage return and line feed.
  EXPECT_EQ(zcf.read(), preamble() + kHeaderZeroed + three_columns + loaded_city(482, rome) +
                            loaded_note(1, "two\r\nlines"));
}

TEST(Load, ALineWithFewerThanTwoCommasEndsTheImport) {
  // The stopping lines hold no comma, one comma and none. The line for B has two and would load by
  // itself, so its absence shows that the import ends there and does not just skip a line.
  for (const char* stop : {"\r\n", "one,column\r\n", "\n"}) {
    TempFile zcf(preamble() + kHeader + end_record());
    TempFile text(std::string("A,b,c\r\n") + stop + "B,b,c\r\n");
    ToolRun run = load(zcf, text);
    EXPECT_EQ(run.out, "importing A\r\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(zcf.read(), preamble() + kHeaderZeroed +
                              loaded_city(481, City().text(0, "A").text(1, "b").text(2, "c")));
  }
}

// The scan does its work before any line is needed: the header field is zeroed, and the end record
// and the tail are cut off, though nothing is appended.
TEST(Load, EmptyTextFileStillRemovesTheEndRecord) {
  TempFile zcf(preamble() + kHeader + city_record(5, City()) + end_record() + "tail");
  TempFile text("");
  ToolRun run = load(zcf, text);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(zcf.read(), preamble() + kHeaderZeroed + city_record(5, City()));
}

// The first run takes the end record away and leaves none, so the scan of the second run finds the
// file's end where it expects another record.
TEST(Load, SecondRunOnAnExtendedFileStopsWithAShortRead) {
  TempFile zcf(preamble() + kHeader + end_record());
  TempFile text("A,b,c\r\n");
  ASSERT_EQ(load(zcf, text).status, 0);
  const std::string extended = zcf.read();

  ToolRun run = load(zcf, text);
  EXPECT_EQ(run.out, "Runtime error 100 at 0001:0003.\r\n");
  EXPECT_EQ(run.status, 100);
  // The first run already zeroed the header field, so the whole file can be compared unchanged.
  EXPECT_EQ(zcf.read(), extended);
}

TEST(Load, FileEndingBehindAHeader) {
  TempFile text("A,b,c\r\n");
  const std::string a = loaded_city(481, City().text(0, "A").text(1, "b").text(2, "c"));

  // An empty note record last: nothing is missing, the cities go on behind it.
  std::string empty_note_last = preamble() + kHeaderZeroed + note_record(1, "");
  // The file has no end record, yet the run succeeds because the last record has no payload. The
  // extended file of the test above also lacks one, but ends in a payload and is refused.
  TempFile zcf(empty_note_last);
  ToolRun run = load(zcf, text);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(zcf.read(), empty_note_last + a);

  // A header whose payload is missing: a short read, and nothing is cut or appended.
  std::string torn = preamble() + kHeaderZeroed + raw_header(kKindCity, kLive, 40, 7);
  zcf.write(torn);
  run = load(zcf, text);
  // A missing payload is reported at 0004, a file that ends before the next header at 0003.
  EXPECT_EQ(run.out, "Runtime error 100 at 0001:0004.\r\n");
  EXPECT_EQ(run.status, 100);
  EXPECT_EQ(zcf.read(), torn);
}

TEST(Load, TinyFiles) {
  TempFile text("A,b,c\r\n");
  // Sizes 1 to 3 cut the preamble short; size 4 is the whole preamble with no record behind it.
  for (size_t size = 1; size <= 4; ++size) {
    TempFile zcf(preamble().substr(0, size));
    ToolRun run = load(zcf, text);
    EXPECT_EQ(run.out, "Runtime error 100 at 0001:0003.\r\n") << size;
    EXPECT_EQ(run.status, 100);
  }
}

TEST(Load, EmptyZcfFileIsNotExtended) {
  TempFile zcf("");
  TempFile text("A,b,c\r\n");
  ToolRun run = load(zcf, text);
  // The message comes without "importing A" before it, so the check precedes the announcement of
  // the city.
  EXPECT_EQ(run.out, "empty ZCF file: " + zcf.path() + "\r\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(zcf.read(), "");

  // The blank first line ends the import before any city, and then the empty ZCF file is no error:
  // it is reported only when there is a city to append.
  text.write("\r\nA,b,c\r\n");
  run = load(zcf, text);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 0);
}

TEST(Load, HeaderRecordsAreRewrittenInPlaceWhateverTheirSize) {
  // A second header record, and one of 8 bytes that reaches no field.
  std::string field = std::string(8, 'p') + "\x11\x22\x33\x44" + "tail";
  // The four zeros are built by count because a literal of NUL characters would convert to an
  // empty string. The bytes on both sides of the field must survive.
  std::string zeroed = std::string(8, 'p') + std::string(4, '\0') + "tail";
  TempFile zcf(preamble() + header_record(field) + city_record(3, City()) +
               header_record(field, kDeleted) + header_record("12345678") + end_record());
  TempFile text("");
  ASSERT_EQ(load(zcf, text).status, 0);
  // Deleted header records are zeroed as well. The 8-byte payload ends just before the field, so a
  // write there would land in the record behind it.
  EXPECT_EQ(zcf.read(), preamble() + header_record(zeroed) + city_record(3, City()) +
                            header_record(zeroed, kDeleted) + header_record("12345678"));
}

TEST(Load, IdsNeverPassTheLargestSignedId) {
  TempFile text("A,b,c\r\nB,b,c\r\n");
  TempFile zcf(preamble() + kHeader + city_record(32766, City()) + end_record());
  ToolRun run = load(zcf, text);
  // A takes 32767, the last id. B is refused before it is announced, and A stays in the file.
  EXPECT_EQ(run.out, "importing A\r\nno free city id\r\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(zcf.read(), preamble() + kHeaderZeroed + city_record(32766, City()) +
                            loaded_city(32767, City().text(0, "A").text(1, "b").text(2, "c")));

  // Cities without a note still load when the note ids are used up.
  text.write("A,b,c\r\nB,,,,,,,,,,,,note\r\n");
  zcf.write(preamble() + kHeader + note_record(32767, "n") + end_record());
  run = load(zcf, text);
  // The note id is also checked before the announcement, so B is not named.
  EXPECT_EQ(run.out, "importing A\r\nno free note id\r\n");
  EXPECT_EQ(run.status, 1);
}

TEST(Load, NotesUpToTheLargestRecord) {
  // This is the longest note that loads; the one for B is a single character longer, 65530.
  const std::string longest(65529, 'n');
  TempFile zcf(preamble() + kHeader + end_record());
  TempFile text("A,,,,,,,,,,,," + longest + "\r\nB,,,,,,,,,,,," + longest + "n\r\nC,b,c\r\n");
  ToolRun run = load(zcf, text);
  EXPECT_EQ(run.out, "importing A\r\nimporting B\r\nnote too long\r\n");
  EXPECT_EQ(run.status, 1);
  // B was announced before its note was found too long, yet its city record is not written either,
  // and C is never reached.
  EXPECT_EQ(zcf.read(), preamble() + kHeaderZeroed + loaded_city(481, City().text(0, "A").note(1)) +
                            loaded_note(1, longest));
}

}  // namespace
}  // namespace zcftest
