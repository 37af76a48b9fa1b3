// The built zcfdump, run as users run it: exact standard output bytes, nothing on standard
// error, and the exit status.
#include "dump/dump.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <random>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/reference/dump.h"
#include "tests/run_tool.h"
#include "tests/temp_files.h"
#include "tests/zcf_builder.h"
#include "zcf/memory_file.h"

namespace {

using zcftest::City;
using zcftest::city_record;
using zcftest::end_record;
using zcftest::kDeleted;
using zcftest::kKindCity;
using zcftest::kKindNote;
using zcftest::note_record;
using zcftest::raw_city_record;
using zcftest::raw_header;
using zcftest::run_tool;
using zcftest::TempFile;
using zcftest::ToolRun;
using zcftest::zcf_file;

// Usage is ordinary output here: the tests expect it on standard output with exit status 0. Line
// ends are CR LF, as in the dump itself.
const std::string kUsage = "usage: zcfdump ZCFfile\r\n  dumps Zenolan data\r\n";
// Thirteen columns, twelve of values and then the note. Columns 4, 6, 7 and 8 are numbers and
// print 0 when unset; an unset text column prints nothing. Oslo has no note, so its line ends in a
// bare comma.
const std::string kOsloLine = "Oslo,,,,60,,0,0,0,,,,\r\n";
const City kOslo = City().text(0, "Oslo").number(4, 60);

ToolRun dump_args(const std::vector<std::string>& args) {
  return run_tool(ZCFDUMP_PATH, args);
}

// The temporary file must outlive the run, so it is a local here: it is destroyed only after the
// result, exit status included, has been obtained.
ToolRun dump_bytes(const std::string& bytes) {
  TempFile file(bytes);
  return dump_args({file.path()});
}

// Twelve empty value columns: the start of a line for a city with only a note.
std::string columns_of(const std::string& name) {
  // The name goes in as it stands, so pass only names that need no quotes or apostrophe. The
  // string ends behind the comma of the twelfth column, so the expected note, or the line end, can
  // be appended directly.
  return name + ",,,,0,,0,0,0,,,,";
}

// An id of -1 means that the city has no note. The field is signed here while note records take an
// unsigned id, so -1 is the same 16 bits as 0xFFFF.
City named(const std::string& name, int16_t note_id = -1) {
  return City().text(0, name).note(note_id);
}

// One run of the tool: the complete bytes of its input file, and the output and exit status they
// must give.
struct DumpCase {
  const char* name;
  std::string bytes;
  std::string out;
  int status;
};

// The checks are EXPECT, so one failing case does not hide those after it. Standard error must be
// empty even for a run that fails, because the tool reports its runtime errors on standard output.
void check_cases(const std::vector<DumpCase>& cases) {
  for (const DumpCase& c : cases) {
    ToolRun run = dump_bytes(c.bytes);
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.err, "") << c.name;
    EXPECT_EQ(run.status, c.status) << c.name;
  }
}

TEST(ZcfDump, UsageForAnyOtherNumberOfArguments) {
  // The element type is spelled out because a range-for over a braced list cannot deduce it from
  // empty inner braces.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"a.zcf", "b.zcf"}}) {
    ToolRun run = dump_args(args);
    EXPECT_EQ(run.out, kUsage);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

// The message is the same for each of these failures and names the path exactly as given; only the
// exit status tells a missing file (2), a missing folder (3) and a refused open (5) apart.
TEST(ZcfDump, FileThatCannotBeOpened) {
  // This file exists so that its path can stand where a folder belongs in one of the cases.
  TempFile file;
  std::string folder = zcftest::temp_folder();
  struct Case {
    std::string path;
    int status;
  };
  const Case cases[] = {
      {folder + "/zcfdump-no-such-file.zcf", 2},
      {folder + "/zcfdump-no-such-folder/a.zcf", 3},
      {file.path() + "/a.zcf", 3},  // a file where a folder should be
      {folder, 5},                  // a folder where a file should be
  };
  for (const Case& c : cases) {
    ToolRun run = dump_args({c.path});
    EXPECT_EQ(run.out, "ZCF file not found: " + c.path + "\r\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.status) << c.path;
  }
}

TEST(ZcfDump, FileWithoutPermissionIsAccessDenied) {
  // The content is a valid file without cities, which would give status 0 if it could be opened.
  // So a status of 5 can come only from the refused open.
  TempFile file(zcf_file({end_record()}));
#ifdef _WIN32
  // Held by a program that lets nobody else open it.
  zcftest::Handle held(::CreateFileW(zcftest::fs_path(file.path()).c_str(), GENERIC_READ, 0,
                                     nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
#else
  // Root passes the permission bits, so the chmod below would not stop the tool and the test would
  // fail for no fault of its own.
  if (::geteuid() == 0) GTEST_SKIP() << "root may read any file";
  ASSERT_EQ(::chmod(file.path().c_str(), 0), 0);
#endif
  ToolRun run = dump_args({file.path()});
  EXPECT_EQ(run.out, "ZCF file not found: " + file.path() + "\r\n");
  EXPECT_EQ(run.status, 5);
}

// The long quoting case covers the text rules in one line. A leading apostrophe is doubled; 0123
// gets an apostrophe in column 2 but none in column 9; a comma, a double quote or a line break
// puts the text in quotes, with inner quotes doubled. City texts keep their CR, unlike notes. In
// the next case 255 quotes become 510, plus the two around them.
TEST(ZcfDump, CityLines) {
  check_cases({
      {"only the header and an end record", zcf_file({end_record()}), "", 0},
      {"Oslo", zcf_file({city_record(481, kOslo, zcftest::kLoaded), end_record()}), kOsloLine, 0},
      {"quoting, apostrophes and numbers",
       zcf_file({
           city_record(1, City()
                              .text(0, "'s-Hertogenbosch")
                              .text(1, "a,b")
                              .text(2, "0123")
                              .text(3, "0,5")
                              .number(4, -300)
                              .text(5, "x\"y")
                              .number(6, -1)
                              .number(7, -32768)
                              .number(8, 32767)
                              .text(9, "0123")
                              .text(10, "two\r\nlines")
                              .text(11, "'")),
           end_record(),
       }),
       "''s-Hertogenbosch,\"a,b\",'0123,\"0,5\",-300,\"x\"\"y\",-1,-32768,32767,0123,"
       "\"two\r\nlines\",'',\r\n",
       0},
      {"texts of 255 double quotes are written whole",
       zcf_file(
           {city_record(1, City().text(0, std::string(255, '"')).text(11, "end")), end_record()}),
       "\"" + std::string(510, '"') + "\",,,,0,,0,0,0,,,end,\r\n", 0},
      {"deleted cities and other kinds are not shown",
       zcf_file({
           city_record(1, named("Gone"), kDeleted),
           zcftest::record(200, 0, 1, "x"),
           city_record(2, named("Kept")),
           end_record(),
       }),
       columns_of("Kept") + "\r\n", 0},
      {"a payload shorter than the fixed part",
       zcf_file({raw_city_record(1, ""),
                 raw_city_record(2, std::string("\x05\x00\x1A\x00\x1A\x00\x1A\x00\x07", 9)),
                 end_record()}),
       ",,,,0,,0,0,0,,,,\r\n,,,,0,,0,0,0,,,,\r\n", 0},
      {"a payload longer than 32002 bytes",
       [] {
         // The filler brings the payload to 39000 bytes, counting 27 for an empty city, so the
         // text "far" starts exactly at offset 39000.
         std::string payload = City().payload() + std::string(39000 - 27, 'p') + "far" + '\0';
         // The first two bytes are the offset of the text of column 0, low byte first: 0x58 0x98
         // is 0x9858, or 39000. That is above 32767, so an offset read as signed would be negative
         // and miss the text.
         payload.replace(0, 2, "\x58\x98");  // 39000
         return zcf_file({raw_city_record(1, payload), end_record()});
       }(),
       "far,,,,0,,0,0,0,,,,\r\n", 0},
  });
}

// A note that is found is always quoted, even when empty, with its CRs dropped and its quotes
// doubled; "Note not found" stands without quotes. An id of -1 prints nothing even if a note
// 0xFFFF exists, while 0 is an ordinary id. City ids match as unsigned 16-bit values: -25536 finds
// note 40000. The length field counts the 6-byte header and wraps, so the length 5 of the largest
// note means 5 - 6 + 65536 = 65535 payload bytes.
TEST(ZcfDump, Notes) {
  check_cases({
      {"notes found, missing, deleted and empty",
       zcf_file({
           city_record(1, named("Multi", 3)),
           note_record(3, "Northernmost capital.\r\nGeothermal \"heating\"."),
           city_record(2, named("Missing", 4)),
           city_record(3, named("Deleted", 5)),
           note_record(5, "deleted note", kDeleted),
           city_record(4, named("Empty", 6)),
           note_record(6, ""),
           city_record(5, named("None")),
           note_record(0xFFFF, "a note with the id of no note"),
           city_record(6, named("Zero", 0)),
           note_record(0, "note 0"),
           end_record(),
       }),
       columns_of("Multi") + "\"Northernmost capital.\nGeothermal \"\"heating\"\".\"\r\n" +
           columns_of("Missing") + "Note not found\r\n" + columns_of("Deleted") +
           "Note not found\r\n" + columns_of("Empty") + "\"\"\r\n" + columns_of("None") + "\r\n" +
           columns_of("Zero") + "\"note 0\"\r\n",
       0},
      {"the live note furthest into the file wins",
       zcf_file({
           city_record(1, named("Before", 7)),
           note_record(7, "old"),
           note_record(7, "new"),
           city_record(2, named("Between", 7)),
           note_record(7, "deleted", kDeleted),
           city_record(3, named("After", 7)),
           end_record(),
       }),
       columns_of("Before") + "\"new\"\r\n" + columns_of("Between") + "\"new\"\r\n" +
           columns_of("After") + "\"new\"\r\n",
       0},
      {"note ids outside 0 to 5000",
       zcf_file({
           city_record(1, named("Far", -25536)),  // 40000
           city_record(2, named("High", 9999)),
           city_record(3, named("Low", -2)),
           note_record(40000, "forty thousand"),
           note_record(9999, "nine"),
           note_record(5001, "not asked for"),
           end_record(),
       }),
       columns_of("Far") + "\"forty thousand\"\r\n" + columns_of("High") + "\"nine\"\r\n" +
           columns_of("Low") + "Note not found\r\n",
       0},
      {"a note of the largest payload, every byte a double quote",
       zcf_file({
           city_record(1, named("Big", 2)),
           raw_header(kKindNote, 0, 5, 2) + std::string(65535, '"'),
           end_record(),
       }),
       columns_of("Big") + "\"" + std::string(2 * 65535, '"') + "\"\r\n", 0},
  });
}

// Notes far from their cities and from each other, in another order, some replaced much
// later: reading them must never cost the walk its place, nor one note another's bytes.
TEST(ZcfDump, ManyNotesFarApart) {
  constexpr int kCities = 300;
  std::string bytes = zcf_file({});
  std::string want;
  // A record of a kind the dump does not show. Each one puts 60000 bytes between the notes around
  // it.
  const std::string filler = zcftest::record(0x42, 0, 0, std::string(60000, 'f'));
  // The word and the id tell which note was printed. The CR and the quote need converting, and the
  // tail of 0 to 16 letters gives neighbouring ids different lengths.
  auto note_text = [](int id, const char* word) {
    return std::string(word) + " " + std::to_string(id) + "\r\n\"" +
           std::string(static_cast<size_t>(id % 17), 'q');
  };
  for (int i = 0; i < kCities; ++i) {
    bytes += city_record(static_cast<uint16_t>(i),
                         named("c" + std::to_string(i), static_cast<int16_t>(i)));
  }
  for (int n = 0; n < kCities; ++n) {
    // 7919 shares no factor with 300, so each id comes up exactly once, in scattered order: 0,
    // 119, 238, 57 and so on. Changing kCities to a multiple of 7919 would break this.
    int id = n * 7919 % kCities;
    if (n % 10 == 0) bytes += filler;
    bytes += note_record(static_cast<uint16_t>(id), note_text(id, "first"));
  }
  // Ids 0, 50, up to 250 get a second live note that must replace the first. The ids just above
  // them get a deleted one, which must not, so those cities still expect "first".
  for (int id = 0; id < kCities; id += 50) {
    bytes += filler + note_record(static_cast<uint16_t>(id), note_text(id, "late"));
    bytes += note_record(static_cast<uint16_t>(id + 1), "deleted", kDeleted);
  }
  bytes += end_record();
  for (int i = 0; i < kCities; ++i) {
    std::string text = note_text(i, i % 50 == 0 ? "late" : "first");
    std::string shown;
    // The note rule written out again for the expected text: each quote is doubled and each CR
    // dropped, while LF stays.
    for (char c : text) {
      if (c == '"') shown += '"';
      if (c != '\r') shown += c;
    }
    want += columns_of("c" + std::to_string(i)) + "\"" + shown + "\"\r\n";
  }
  // The 30 fillers between the notes and the 6 before the late ones make 2,160,000 bytes, just
  // over the 2,097,152 required. With fewer, the test stops here instead of passing without
  // crossing a window.
  ASSERT_GT(bytes.size(), size_t{2} << 20);  // more than one walk window
  ToolRun run = dump_bytes(bytes);
  EXPECT_EQ(run.out, want);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

// Rounds of cities whose note ids start again from 1, as in a file edited for years: every
// city's note is the last live one with its id, in the last round, where the notes of
// consecutive cities lie in a row; where that one was deleted, the round before counts, and
// such notes lie alone (the last round's cities reach back for them). Notes of every size:
// short, longer than a note read alone takes at first, too long to be kept, and enough of
// the lone ones to pass the room they are kept in several times over.
TEST(ZcfDump, RoundsOfIdsWithRowsAndLoneNotes) {
  constexpr int kIds = 600;
  constexpr int kRounds = 6;
  auto note_text = [](int round, int id) {
    // The order of the tests decides for ids with several factors: 145 is divisible by 29 and 5
    // and gets 5000, 35 is divisible by 5 and 7 and gets 3000. These are minimums, as the text
    // grows by whole lines of 18 bytes.
    size_t size = id % 29 == 0 ? 5000 : id % 5 == 0 ? 3000 : id % 7 == 0 ? 700 : 30;
    std::string text = "r" + std::to_string(round) + " n" + std::to_string(id) + " \"q\"\r\n";
    while (text.size() < size) text += "line of the note\r\n";
    return text;
  };
  std::string bytes = zcf_file({});
  for (int round = 0; round < kRounds; ++round) {
    for (int id = 1; id <= kIds; ++id) {
      std::string name = "r" + std::to_string(round) + "c" + std::to_string(id);
      bytes += city_record(static_cast<uint16_t>(id), named(name, static_cast<int16_t>(id)));
      // In the last round the notes of ids 5, 10, 15 and so on are deleted, so for those ids the
      // note of the round before is the last live one.
      bool deleted = round == kRounds - 1 && id % 5 == 0;
      bytes += note_record(static_cast<uint16_t>(id), note_text(round, id),
                           deleted ? kDeleted : zcftest::kLive);
    }
  }
  bytes += end_record();
  std::string want;
  for (int round = 0; round < kRounds; ++round) {
    for (int id = 1; id <= kIds; ++id) {
      // The round of the city plays no part: the city r0c1 shows the note "r5 n1", and r0c5 shows
      // "r4 n5".
      std::string text = note_text(id % 5 == 0 ? kRounds - 2 : kRounds - 1, id);
      std::string shown;
      for (char c : text) {
        if (c == '"') shown += '"';
        if (c != '\r') shown += c;
      }
      want += columns_of("r" + std::to_string(round) + "c" + std::to_string(id)) + "\"" + shown +
              "\"\r\n";
    }
  }
  ASSERT_GT(bytes.size(), size_t{2} << 20);  // many walk windows
  ToolRun run = dump_bytes(bytes);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Compared as a truth value, because EXPECT_EQ would print both texts, megabytes of them, on a
  // mismatch.
  EXPECT_TRUE(run.out == want) << "the output differs from the expected lines";
}

// Large seeded files made the way a database grows: rounds of cities whose note ids start
// again, notes right behind their cities or gathered far on, some cities and notes deleted,
// records of other kinds between, texts that need quotes or apostrophes, notes of every size
// up to many KiB. Whatever the windows, the planning of note reads and the cache of lone
// notes do, the output is the reference dump's: a walk of its own and the writer's rule forms
// (tests/reference/dump.h).
TEST(ZcfDump, SeededLargeFilesGiveTheReferenceDump) {
  // The seed is fixed and the standard defines the sequence of mt19937, so a failing file number
  // means the same file on the next run.
  std::mt19937 rng(1912);
  // Gives 0 to n - 1; n must not be 0. A plain remainder gives the same draws with every standard
  // library, which the distribution classes do not promise.
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  // The draws below use pick(8), so that number must change with the count of pieces.
  const std::string pieces[] = {"Oslo", "a,b",    "say \"hi\"",         "'s-Hertog",
                                "0150", "x\r\ny", std::string(40, 'w'), ""};
  for (int file = 0; file < 6; ++file) {
    std::string bytes = zcf_file({});
    std::string later;  // notes gathered to go far on
    int rounds = 2 + static_cast<int>(pick(6));
    auto ids = static_cast<uint16_t>(50 + pick(1500));
    for (int round = 0; round < rounds; ++round) {
      for (uint16_t i = 1; i <= ids; ++i) {
        // About a quarter of the cities take a random id, so ids repeat within a round and several
        // notes compete for one id.
        uint16_t id = pick(4) == 0 ? static_cast<uint16_t>(1 + pick(ids)) : i;
        City city;
        for (int k : {0, 1, 2, 3, 5, 9, 10, 11}) city.text(k, pieces[pick(8)]);
        for (int k : {4, 6, 7, 8}) city.number(k, static_cast<int16_t>(rng()));
        bool noted = pick(3) != 0;
        if (noted) city.note(static_cast<int16_t>(id));
        // A deleted city still gets its note written below, and that note can serve a live city
        // with the same id.
        bytes += city_record(id, city, pick(20) == 0 ? kDeleted : zcftest::kLive);
        if (noted) {
          uint32_t kind = pick(20);
          // Of twenty draws, on average fourteen give 10 to 99 bytes, three 500 to 999, two 3000
          // to 5999 and one 8000 to 19999.
          size_t size = kind < 14   ? 10 + pick(90)
                        : kind < 17 ? 500 + pick(500)
                        : kind < 19 ? 3000 + pick(3000)
                                    : 8000 + pick(12000);
          std::string text = "n" + std::to_string(round) + "/" + std::to_string(id) + " ";
          while (text.size() < size) text += pick(8) == 0 ? "\"q\"\r\n" : "words and more ";
          // A quarter of the notes go to the gathered ones instead of right behind their city.
          // Such a note can end up behind a newer one with its id, and then it wins, since place
          // in the file decides and not the round.
          std::string note = note_record(id, text, pick(12) == 0 ? kDeleted : zcftest::kLive);
          (pick(4) == 0 ? later : bytes) += note;
        }
        if (pick(50) == 0) bytes += zcftest::record(0x42, 0, 0, std::string(pick(60000), 'f'));
      }
      // Notes not written out at the end of this round stay gathered and land behind a later one.
      if (pick(2) == 0) {
        bytes += later;
        later.clear();
      }
    }
    // The remaining notes must go in front of the end record, because records behind a live one
    // are not indexed.
    bytes += later + end_record();
    zcftest::ReferenceDump expected = zcftest::reference_dump(bytes);
    ToolRun run = dump_bytes(bytes);
    EXPECT_EQ(run.status, expected.status) << "file " << file;
    EXPECT_EQ(run.err, "");
    // Finds the first byte that differs, for the message below. If one text is the start of the
    // other, this is the length of the shorter one.
    size_t same = 0;
    while (same < run.out.size() && same < expected.text.size() &&
           run.out[same] == expected.text[same]) {
      ++same;
    }
    EXPECT_TRUE(run.out == expected.text)
        << "file " << file << " of " << bytes.size() << " bytes: the output differs from byte "
        << same << " on";
  }
}

// Only a live end record stops the dump, and it stops the notes as well as the cities: in the
// first case note 1 exists behind it and still counts as not found.
TEST(ZcfDump, WhereTheRecordsEnd) {
  check_cases({
      {"records behind a live end record are neither shown nor indexed",
       zcf_file({
           city_record(1, named("Front", 1)),
           end_record(),
           note_record(1, "behind"),
           city_record(2, named("Behind")),
       }),
       columns_of("Front") + "Note not found\r\n", 0},
      {"a deleted end record is walked over",
       zcf_file({
           city_record(1, named("One", 1)),
           end_record(kDeleted),
           city_record(2, named("Two")),
           note_record(1, "one"),
           end_record(),
       }),
       columns_of("One") + "\"one\"\r\n" + columns_of("Two") + "\r\n", 0},
      {"no end record: the records run to the end of the file",
       zcf_file({city_record(1, named("One")), city_record(2, named("Two"))}),
       columns_of("One") + "\r\n" + columns_of("Two") + "\r\n", 0},
      {"a note at the very end belongs to an earlier city",
       zcf_file({
           city_record(1, named("First", 9)),
           city_record(2, named("Second")),
           city_record(3, named("Third", 9)),
           note_record(9, "last record"),
       }),
       columns_of("First") + "\"last record\"\r\n" + columns_of("Second") + "\r\n" +
           columns_of("Third") + "\"last record\"\r\n",
       0},
      {"a length below 6 wraps to a long payload",
       [] {
         // Length 0 minus the 6-byte header wraps to a payload of 65530 bytes, so the whole record
         // takes 65536. The padding below fills it to that size, and the next city starts where
         // the walk will look for it.
         std::string record = raw_header(kKindCity, 0, 0, 1) + kOslo.payload();
         record.resize(65536, '\0');  // length 0: the next record is 65536 bytes on
         return zcf_file({record, city_record(2, named("Next")), end_record()});
       }(),
       kOsloLine + columns_of("Next") + "\r\n", 0},
  });
}

// A read cut short ends the run with status 100 and a report on standard output, after whatever
// was already written. The report differs by what was being read: 0003 for a record header, 0004
// for a city, 0005 for a note. A failing note leaves its city's columns in front of the report on
// the same line. Payloads that nobody asks for are not read, so one running past the end is no
// error.
TEST(ZcfDump, ShortReads) {
  const std::string oslo = city_record(1, kOslo);
  std::vector<DumpCase> cases = {
      {"a city payload past the end of the file",
       zcf_file({oslo, raw_header(kKindCity, 0, 100, 2) + "abc"}),
       kOsloLine + "Runtime error 100 at 0001:0004.\r\n", 100},
      {"a length below 6 wraps past the end of the file",
       zcf_file({oslo, raw_header(kKindCity, 0, 3, 2) + std::string(40, '\0')}),
       kOsloLine + "Runtime error 100 at 0001:0004.\r\n", 100},
      {"a note read fails on the line of its city",
       zcf_file({oslo, city_record(2, named("Noted", 8)), city_record(3, named("Never")),
                 raw_header(kKindNote, 0, 50, 8) + "cut"}),
       kOsloLine + columns_of("Noted") + "Runtime error 100 at 0001:0005.\r\n", 100},
      {"an unread record past the end of the file only ends the walk",
       zcf_file({oslo, raw_header(kKindNote, 0, 50, 1) + "cut"}), kOsloLine, 0},
  };
  // One to five bytes are too few for a 6-byte header but more than the clean end of a file, so
  // each count must give the error.
  for (size_t stray = 1; stray <= 5; ++stray) {
    // The note pass meets them first, before any city is written.
    cases.push_back({"stray bytes behind the last record",
                     zcf_file({oslo}) + std::string(stray, '\x1F'),
                     "Runtime error 100 at 0001:0003.\r\n", 100});
    cases.push_back({"stray bytes behind the preamble",
                     zcftest::preamble() + std::string(stray, '\0'),
                     "Runtime error 100 at 0001:0003.\r\n", 100});
  }
  // A file this short is treated as empty, with no output and status 0, in contrast to stray bytes
  // behind a whole preamble.
  for (size_t size = 0; size <= 4; ++size) {
    cases.push_back({"a file of 0 to 4 bytes", zcftest::preamble().substr(0, size), "", 0});
  }
  check_cases(cases);
}

// The write must fail inside the tool and come back as exit status 101, rather than end the
// process.
TEST(ZcfDump, ClosedPipeOnStandardOutputIsAFailedWrite) {
  TempFile file(zcf_file({city_record(1, kOslo), end_record()}));
#ifdef _WIN32
  zcftest::Child tool(ZCFDUMP_PATH, {file.path()},
                      zcftest::stdout_to(zcftest::StdoutTo::kBrokenPipe));
  EXPECT_EQ(tool.finish().status, 101);
#else
  int fds[2];
  // Close-on-exec keeps the child from inheriting these two descriptors. The read end is closed
  // before the tool starts, so the pipe has no reader; with one still open, the short output would
  // fit in the pipe and the write would succeed.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made as descriptor 1 does not carry close-on-exec, so the tool keeps it as its
  // standard output.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // The argument array needs pointers to writable characters, hence a string of its own for the
  // path.
  std::string program = ZCFDUMP_PATH;
  char* argv[] = {program.data(), const_cast<char*>(file.path().c_str()), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  int status;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The exit status has a meaning only for a process that exited. A tool that left SIGPIPE at its
  // default would be ended by the signal and fail here.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 101);
#endif
}

// The same tool in-process, on a file cut at every length: every run ends cleanly with whole
// lines, or with code 100 and its report last.
TEST(ZcfDumpInProcess, CutAtEveryLength) {
  // The records are chosen so that cuts fall in many states: a shared note, a deleted city, a
  // deleted end record, a note of length 6, which is a header with no payload, and a city behind
  // the live end record.
  const std::string full = zcf_file({
      city_record(1, City().text(0, "a,\"b\"").text(2, "0x").number(4, -2).note(4)),
      note_record(4, "n1\r\nn2"),
      city_record(2, named("second", 4), kDeleted),
      city_record(3, named("third", 9)),
      end_record(kDeleted),
      raw_header(kKindNote, 0, 6, 9),
      city_record(4, named("fourth")),
      end_record(),
      city_record(5, named("behind")),
  });
  zcf::os::MemoryFile input;
  zcf::os::MemoryFile output;
  // The name is taken once and serves all runs; only the bytes behind it change.
  const char* argv[] = {"zcfdump", input.name(), nullptr};
  // Each run writes to an empty output file.
  auto run_on = [&](const std::string& bytes) {
    input.assign(bytes);
    output.assign("");
    return dump::run(2, argv, output.file());
  };

  ASSERT_EQ(run_on(full), 0);
  // A copy is kept because the next run empties the output file.
  const std::string full_out(output.bytes());
  // Ties the in-process run to the built tool: both must give the same bytes for the uncut file.
  EXPECT_EQ(full_out, dump_bytes(full).out);

  for (size_t cut = 0; cut < full.size(); ++cut) {
    SCOPED_TRACE(::testing::Message() << "cut at " << cut);
    int status = run_on(full.substr(0, cut));
    std::string out(output.bytes());
    if (status == 100) {
      // The last digit is left open, since the cut may fall in a header, a city or a note. The
      // search runs from the back because the report must be the last thing written.
      size_t report = out.rfind("Runtime error 100 at 0001:000");
      ASSERT_NE(report, std::string::npos) << out;
      // The report is 31 characters and a CR LF, 33 in all, so nothing may follow it.
      EXPECT_EQ(out.size() - report, 33u) << out;
    } else {
      // A cut between two records, or within a payload that is not read, looks like a normal end.
      // The output may then lack lines, but not part of one.
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(out.empty() || out.ends_with("\r\n")) << out;
    }
  }
}

}  // namespace
