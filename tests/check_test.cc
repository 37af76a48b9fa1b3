// zcfcheck: its command line and statuses, each of its findings with its message, and the
// check held to a real load over generated texts and ZCF files.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/check_differential.h"
#include "tests/run_tool.h"
#include "tests/temp_files.h"
#include "tests/zcf_builder.h"
#include "zcf/memory_file.h"

namespace {

using namespace zcftest;

// The commas that end a line's twelve value columns. A line that already has two takes the other
// ten from substr(2): "a,b,c" followed by them stands at the start of the note column, so whatever
// is appended next is the note.
const std::string kTwelve = ",,,,,,,,,,,,";

// A file that a load can extend: one live city with a note that exists, and a live end record. Its
// highest ids, 17 and 3, appear in the expected counts, so a change here has to be carried over to
// those strings.
std::string small_zcf() {
  return zcf_file({city_record(17, City().text(0, "Oslo").number(4, 60).note(3)),
                   note_record(3, "Capital."), end_record()});
}

// The report of a check of these bytes, the files named ZCF and TEXT in it; `zcf_name`, when
// given, is checked in place of the ZCF file's bytes; `closed_output`: standard output is
// not open.
CheckRun check_bytes(const std::string& zcf_bytes, const std::string* text,
                     const char* zcf_name = nullptr, bool closed_output = false) {
  // Without a text the memory file for it is still made, but empty, and its name stays out of the
  // command line because argc is then 2. An empty text is another case: its pointer is not null,
  // so argc is 3 and the check is given a text of no bytes.
  zcf::os::MemoryFile zcf(zcf_bytes), csv(text != nullptr ? *text : ""), out, err;
  const char* argv[] = {"zcfcheck", zcf_name != nullptr ? zcf_name : zcf.name(), csv.name(),
                        nullptr};
  int argc = text != nullptr ? 3 : 2;
  CheckRun run;
  // A default-constructed File stands for a standard output that is not open. The memory file
  // `out` then stays empty, and what the check has to say can be found in `err` alone.
  run.status = check::run_to(argc, argv, closed_output ? zcf::os::File{} : out.file(), err.file());
  run.out = out.bytes();
  run.err = err.bytes();
  // The report names the files as they were given on the command line, here by the memory files'
  // own names. They are replaced by ZCF and TEXT so that the tables can hold whole lines. A path
  // given as `zcf_name` is not replaced and appears in the report as written.
  auto rename = [&](std::string& s) {
    for (auto [from, to] : {std::pair{std::string(zcf.name()), std::string("ZCF")},
                            std::pair{std::string(csv.name()), std::string("TEXT")}}) {
      // The search starts again from the front after each replacement, so it ends only because
      // neither ZCF nor TEXT contains the name being replaced. A replacement that held the name
      // would loop for ever.
      for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
    }
  };
  rename(run.out);
  rename(run.err);
  return run;
}

// --- The command line, as a process of its own.

TEST(CheckCommandLine, HelpVersionAndUsageErrors) {
  // These runs start the built program, unlike the tables below, which call check::run_to() in the
  // test's own process. Help that was asked for goes to standard output with status 0, whereas the
  // usage text after a mistake goes to standard error with status 2.
  ToolRun help = run_tool(ZCFCHECK_PATH, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: zcfcheck [--preview] ZCFfile [TextFile]\n"));
  EXPECT_EQ(help.err, "");
  ToolRun version = run_tool(ZCFCHECK_PATH, {"--version"});
  EXPECT_EQ(version.status, 0);
  // The test compares the beginning alone, so the rest of the version line may change without
  // breaking it.
  EXPECT_TRUE(version.out.starts_with("zcfcheck (zcftools) ")) << version.out;
  // The four mistakes are no argument at all, an option without a file, an unknown option, and one
  // file too many. The usage line is searched for anywhere in standard error, which leaves room
  // for a message in front of it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--preview"}, {"-x", "a"}, {"a", "b", "c"}}) {
    ToolRun run = run_tool(ZCFCHECK_PATH, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage: zcfcheck [--preview] ZCFfile [TextFile]\n"), std::string::npos);
  }
}

// Both streams are compared whole, so a report line that strays into standard output, or a preview
// line into standard error, fails the test. A caller can therefore redirect the preview to a file
// and get nothing but city lines.
TEST(CheckCommandLine, ThePreviewGoesToStandardOutputAndTheReportToStandardError) {
  // "Rome,IT" has one comma and the ten added make eleven, so the twelfth value column ends at the
  // line end and there is no note. The dump's form writes the twelfth comma too.
  TempFile zcf(small_zcf()), text("Rome,IT" + kTwelve.substr(2) + "\r\n");
  ToolRun run = run_tool(ZCFCHECK_PATH, {"--preview", zcf.path(), text.path()});
  // Number columns left empty load as 0 and are shown as 0, here columns 4, 6, 7 and 8, while
  // empty text columns stay empty.
  EXPECT_EQ(run.out, "Rome,IT,,,0,,0,0,0,,,,\r\n");
  // The ids left are counted up to 32767, the largest signed 16-bit number: 32767 - 17 = 32750
  // city ids and 32767 - 3 = 32764 note ids. The counts describe the file before the import, so
  // Rome is not among its live cities.
  EXPECT_EQ(run.err, zcf.path() +
                         ": note: 1 live cities (0 deleted), 1 live notes (0 deleted); highest "
                         "city id 17, highest note id 3; 32750 city ids and 32764 note ids left\n"
                         "zcfload would import 1 cities (0 with notes) and end with status 0.\n");
  EXPECT_EQ(run.status, 0);
  // The file on disk must hold the same bytes as before, since the check foretells a load without
  // doing it.
  EXPECT_EQ(zcf.read(), small_zcf());
}

// --- The statuses.

struct StatusCase {
  // Names the case in failure messages and has no part in the check.
  const char* name;
  std::string zcf;
  std::string text;  // "-": the ZCF file alone
  // The exit status of zcfcheck itself. The status that zcfload would end with is a different
  // number and stands in `last_line`: an empty text gives 2 here and 0 there.
  int status;
  // Compared with its newline. It is "" where the report cannot be written, because last_line()
  // returns an empty string for an empty output.
  const char* last_line;
  bool closed_output = false;
  const char* err = "";  // zcfcheck's own errors
};

// Status 0 means nothing to report beyond notes, and 1 means warnings with an import that still
// takes place. Status 2 covers a load that would fail, one that would import no city even though
// it ends with status 0, and a report that cannot be written.
TEST(CheckStatus, Table) {
  const StatusCase cases[] = {
      {"clean", small_zcf(), "a,b,c\r\n", 0,
       "zcfload would import 1 cities (0 with notes) and end with status 0.\n"},
      {"warnings", small_zcf(), "a,b,c,,x\r\n", 1,
       "zcfload would import 1 cities (0 with notes) and end with status 0.\n"},
      {"nothing imported", small_zcf(), "\r\na,b,c\r\n", 2,
       "zcfload would import 0 cities (0 with notes) and end with status 0.\n"},
      {"empty text", small_zcf(), "", 2,
       "zcfload would import 0 cities (0 with notes) and end with status 0.\n"},
      {"the load fails", zcf_file({city_record(1, City())}), "a,b,c\r\n", 2,
       "zcfload would import 0 cities (0 with notes) and end with status 100.\n"},
      {"the load refuses", "", "a,b,c\r\n", 2,
       "zcfload would import 0 cities (0 with notes) and end with status 1.\n"},
      {"alone, clean", small_zcf(), "-", 0, "zcfload could extend this file.\n"},
      {"alone, warnings", zcf_file({city_record(1, City().note(9)), end_record()}), "-", 1,
       "zcfload could extend this file.\n"},
      {"alone, extended", zcf_file({city_record(1, City())}), "-", 2,
       "zcfload would stop with status 100.\n"},
      {"the report cannot be written", small_zcf(), "a,b,c\r\n", 2, "", true,
       "zcfcheck: cannot write the report: the output is not open\n"},
      {"alone, the report cannot be written", small_zcf(), "-", 2, "", true,
       "zcfcheck: cannot write the report: the output is not open\n"},
  };
  for (const StatusCase& c : cases) {
    // "-" becomes a null pointer, which leaves the text off the command line, while "" is passed
    // on as an empty text. The two must stay apart, as they expect different last lines.
    CheckRun run = check_bytes(c.zcf, c.text == "-" ? nullptr : &c.text, nullptr, c.closed_output);
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.out;
    EXPECT_EQ(last_line(run.out), c.last_line) << c.name;
    // `err` is "" by default, so a case that names no error also requires that standard error
    // stays empty.
    EXPECT_EQ(run.err, c.err) << c.name;
  }
}

// --- Each finding, with its message.

struct FindingCase {
  // Shown in failure messages alone, to tell which row of the table failed.
  const char* kind;
  std::string zcf;
  std::string text;                // "-": the ZCF file alone
  std::string line;                // a whole line of the report, there once ("": none)
  const char* absent = "";         // what the report must not hold ("": nothing)
  const char* zcf_name = nullptr;  // checked in place of the bytes `zcf`
};

// Each row gives the bytes that bring out one finding and the line the report must then hold.
// Other findings may stand beside it, and neither the status nor standard error is compared here,
// so a row tests the wording and the line number of its own message.
TEST(CheckFindings, Table) {
  const std::string z = small_zcf();
  // Long enough to pass the 255 bytes a text column can hold, so the column is cut.
  const std::string long_text(300, 'x');
  // Some expected numbers follow from the format. 70000 keeps its low 16 bits in a number slot:
  // 70000 - 65536 = 4464. A record's 16-bit length takes in its 6-byte header, which leaves 65535
  // - 6 = 65529 bytes for a note, so 70000 bytes are too many. An id of 32767 in the file is the
  // last one, so the next city or note finds none free.
  const FindingCase cases[] = {
      {"a ZCF file not found, with a text", "", "a,b,c\r\n",
       "/no/such/file.zcf: error: cannot be opened (no such folder): zcfload would write \"ZCF "
       "file not found: /no/such/file.zcf\" and end with status 3\n",
       "empty", "/no/such/file.zcf"},
      {"a folder as the ZCF file, with a text", "", "a,b,c\r\n",
       ".: error: cannot be opened (access denied, or not a file): zcfload would write \"ZCF file "
       "not found: .\" and end with status 5\n",
       "empty", "."},
      {"empty ZCF file", "", "-",
       "ZCF: error: the file is empty (0 bytes): zcfload would take no city into it\n"},
      {"import stops at an empty ZCF file", "", "a,b,c\r\n",
       "TEXT:1: error: the import stops at the first city: the ZCF file is empty (zcfload writes "
       "\"empty ZCF file\")\n"},
      {"no header record",
       preamble() + record(kKindCity, kLive, 1, std::string(27, '\0')) + end_record(), "-",
       "ZCF: error: the first record is no header record (its kind is 11): perhaps the file is "
       "no ZCF file at all\n"},
      {"too short", "ZC", "-",
       "ZCF: error: the file is too short for a ZCF file (2 bytes): perhaps it is no ZCF file at "
       "all\n"},
      {"no live end record", zcf_file({city_record(481, City().text(0, "x"))}), "-",
       "ZCF: error: the records have no live end record, as after a load: zcfload cannot extend "
       "this file; it would stop with status 100 and change nothing. The way back is the copy "
       "kept before that load\n"},
      {"the dump's walk fails", zcf_file({raw_header(kKindCity, kLive, 3, 1) + "xyz"}), "-",
       "ZCF: error: zcfdump cannot walk the records: it would stop with \"Runtime error 100 at "
       "0001:0004.\" and status 100\n"},
      {"the load's walk fails", "ZC", "-",
       "ZCF: error: zcfload cannot walk the records: it would stop with \"Runtime error 100 at "
       "0001:0003.\" and status 100\n"},
      {"no city id left", zcf_file({city_record(32767, City()), end_record()}), "-",
       "ZCF: error: no city id is left: zcfload would stop at the first city, writing \"no free "
       "city id\"\n"},
      {"no note id left", zcf_file({note_record(32767, "n"), end_record()}), "-",
       "ZCF: warning: no note id is left: zcfload would stop at the first city with a note, "
       "writing \"no free note id\"\n"},
      {"bytes behind the end", zcf_file({end_record(), "stray bytes"}), "-",
       "ZCF: warning: 11 bytes stand behind the live end record (at offset 26): a load cuts them "
       "off, and they are lost\n"},
      {"note not found", zcf_file({city_record(5, City().note(9)), end_record()}), "-",
       "ZCF: warning: city 5 refers to note 9, which is not found: zcfdump shows \"Note not "
       "found\"; a load that adds a note with that id gives it that note\n"},
      {"note id twice", zcf_file({note_record(4, "a"), note_record(4, "b"), end_record()}), "-",
       "ZCF: warning: note id 4 is used by more than one live note: the one furthest into the "
       "file counts\n"},
      {"counts", z, "-",
       "ZCF: note: 1 live cities (0 deleted), 1 live notes (0 deleted); highest city id 17, "
       "highest note id 3; 32750 city ids and 32764 note ids left\n"},
      {"blank line", z, "a,b,c\r\n\r\nd,e,f\r\n \r\ng,h,i\r\n",
       "TEXT:2: warning: the import stops at this line, which has fewer than two commas (a blank "
       "line); the 2 non-blank lines behind it would not be imported\n"},
      {"semicolons", z, "a;b;c\r\nd;e;f\r\n",
       "TEXT:1: warning: the import stops at this line, which has fewer than two commas (split "
       "by semicolons?); it and the 1 non-blank line behind it would not be imported\n"},
      {"tabs", z, "a\tb\tc\r\n",
       "TEXT:1: warning: the import stops at this line, which has fewer than two commas (split "
       "by tabs?); it would not be imported\n"},
      {"an empty text", z, "",
       "TEXT: error: the text holds no city line (it is empty, or holds only blank lines): "
       "zcfload would import nothing and still use up ZCF (it cuts the end record; a later load "
       "stops with status 100)\n"},
      {"a text of a Ctrl-Z", z, "\x1a",
       "TEXT: error: the text holds no city line (it is empty, or holds only blank lines): "
       "zcfload would import nothing and still use up ZCF (it cuts the end record; a later load "
       "stops with status 100)\n"},
      {"a text of blank lines", z, "\r\n \t\r\n\n",
       "TEXT: error: the text holds no city line (it is empty, or holds only blank lines): "
       "zcfload would import nothing and still use up ZCF (it cuts the end record; a later load "
       "stops with status 100)\n"},
      {"an empty text, into an empty ZCF file", "", "",
       "TEXT: error: the text holds no city line (it is empty, or holds only blank lines): "
       "zcfload would import nothing\n",
       "use up"},
      {"an import that stops before the first city", z, "a;b;c\r\nd;e;f\r\n",
       "TEXT: error: the import stops before the first city: zcfload would import nothing and "
       "still use up ZCF (it cuts the end record; a later load stops with status 100)\n"},
      {"a blank line at the end", z, "a,b,c\r\n\r\n \r\n", "", "TEXT:2"},
      {"a last line split by semicolons", z, "a,b,c\r\nd;e;f\r\n\r\n",
       "TEXT:2: warning: the import stops at this line, which has fewer than two commas (split "
       "by semicolons?); it would not be imported\n",
       " 0 non-blank"},
      {"an empty row", z, kTwelve + "\r\n",
       "TEXT:1: warning: the line holds nothing but commas (a spreadsheet's empty row?): it would "
       "be imported as a city with no name and every column empty\n"},
      {"an empty row, later", z, "a,b,c\r\n" + kTwelve + "\r\nd,e,f\r\n",
       "TEXT:2: warning: the line holds nothing but commas (a spreadsheet's empty row?): it would "
       "be imported as a city with no name and every column empty\n"},
      {"no name", z, ",b,c\r\n", "TEXT:1: warning: the city has no name: column 0 is empty\n"},
      {"no name, with a note", z, kTwelve + "x\r\n",
       "TEXT:1: warning: the city has no name: column 0 is empty\n"},
      {"Ctrl-Z", z, "a,b,c\r\nd,e,f\x1a\r\ng,h,i\r\n",
       "TEXT:2: warning: the text ends at a Ctrl-Z byte (26) on this line, and nothing behind it "
       "is read; the 1 non-blank line behind it would not be imported\n"},
      {"note too long", z, "a,b,c" + kTwelve.substr(2) + std::string(70000, 'n') + "\r\nx,y,z\r\n",
       "TEXT:1: error: the import stops here: the note is too long (more than 65529 bytes) and "
       "this city is not imported (zcfload writes \"note too long\"); the 1 non-blank line "
       "behind it would not be imported\n"},
      {"no free city id", zcf_file({city_record(32767, City()), end_record()}), "a,b,c\r\n",
       "TEXT:1: error: the import stops here: no free city id is left (zcfload writes \"no free "
       "city id\")\n"},
      {"no free note id", zcf_file({note_record(32767, "n"), end_record()}),
       "a,b,c" + kTwelve.substr(2) + "note\r\n",
       "TEXT:1: error: the import stops here: no free note id is left for this city's note "
       "(zcfload writes \"no free note id\")\n"},
      {"byte order mark", z, "\xEF\xBB\xBFRome,IT,x\r\n",
       "TEXT:1: warning: the text begins with a UTF-8 byte order mark: its three bytes would "
       "become part of the first city's name\n"},
      {"header row", z, "Name,Country,Region,Code,Population,Zone,Lat,Lon,Alt,a,b,c,\r\n",
       "TEXT:1: warning: the first line reads as a header row (words where the number columns "
       "stand): it would be imported as a city named 'Name'\n",
       "is no number"},
      {"quote over lines", z, "\"Ro\nme\",IT,x\r\n",
       "TEXT:1: warning: a quote opens in column 0 and closes on line 2: the city takes in the "
       "line breaks and the lines between\n"},
      {"quote never closes", z, "a,\"b,c\r\nd,e,f\r\n",
       "TEXT:1: warning: a quote opens here and never closes: the rest of the text becomes part "
       "of this city\n"},
      {"note's quote never closes", z, "a,b,c" + kTwelve.substr(2) + "\"note\r\nd,e,f\r\n",
       "TEXT:1: warning: the note's quote never closes: the rest of the text becomes this city's "
       "note\n"},
      {"more than twelve columns", z, "a,b,c" + kTwelve.substr(2) + "x,y,z\r\n",
       "TEXT:1: warning: more than twelve value columns: what follows the twelfth comma becomes "
       "the note 'x,y,z'\n"},
      {"no number", z, "a,b,c,d, 342 \r\n",
       "TEXT:1: warning: column 4 ' 342 ' is no number by the load's rule: it loads as 0\n"},
      {"no number, decimal point", z, "a,b,c,d,43.7\r\n",
       "TEXT:1: warning: column 4 '43.7' is no number by the load's rule: it loads as 0\n"},
      {"does not fit", z, "a,b,c,d,70000\r\n",
       "TEXT:1: warning: column 4 '70000' does not fit a number column (-32768 to 32767): it "
       "loads as 4464\n"},
      {"text cut", z, long_text + ",b,c\r\n",
       "TEXT:1: warning: column 0 is longer than 255 bytes: it is cut to its first 255\n"},
      {"0 byte", z, std::string("a\0b,c,d\r\n", 9),
       "TEXT:1: warning: a 0 byte on this city's line is dropped\n"},
      {"slash n", z, "a,b,c" + kTwelve.substr(2) + "\"See a/news and b/n\"\r\n",
       "TEXT:1: warning: '/n' in the note becomes a line break\n"},
      {"slash r", z, "a,b,c" + kTwelve.substr(2) + "C:/ruins/rome\r\n",
       "TEXT:1: warning: '/r' in the note is dropped\n"},
      {"two quotes", z, "a,b,c" + kTwelve.substr(2) + "\"\"\r\n",
       "TEXT:1: warning: the note column begins with two double quotes: the city gets no note, "
       "and the rest of the line is skipped\n"},
      {"tool message", z, "importing Rome,x,y\r\n",
       "TEXT:1: warning: the line is one of the tools' own messages ('importing '), saved into "
       "the text\n"},
      {"tool message that ends the import", z, "ZCF file not found: citties.zcf\r\n",
       "TEXT:1: warning: the line is one of the tools' own messages ('ZCF file not found: '), "
       "saved into the text\n"},
      {"apostrophe", z, "'Rome,b,c\r\n",
       "TEXT:1: warning: the apostrophe at the start of column 0 is dropped\n"},
      {"UTF-8", z, "a,b,c\r\nZ\xC3\xBCrich,CH,x\r\n",
       "TEXT:2: warning: the text looks like UTF-8 (a guess), and the texts of ZCF files read as "
       "CP850; to convert it: iconv -f UTF-8 -t CP850 TEXT > converted.csv\n"},
      {"CP1252", z, "G\xF6teborg,SE,V\xE4stra G\xF6taland,\xC5\r\n",
       "TEXT:1: warning: the text has bytes that CP850 shows as box drawing and CP1252 as "
       "letters: it looks like CP1252 (a guess), and the texts of ZCF files read as CP850; to "
       "convert it: iconv -f CP1252 -t CP850 TEXT > converted.csv\n"},
      {"control characters escaped", z, "importing \x01x,y,z\r\n",
       "TEXT:1: warning: the line is one of the tools' own messages ('importing '), saved into "
       "the text\n"},
  };
  for (const FindingCase& c : cases) {
    CheckRun run = check_bytes(c.zcf, c.text == "-" ? nullptr : &c.text, c.zcf_name);
    size_t at = run.out.find(c.line);
    // The first and the last place found must be the same, which proves that the line is there
    // once. An empty `line` is let through by a test of its own, because find() gives 0 for it and
    // rfind() gives the report's length. The newline at the end of an expected line makes a
    // message that runs on fail as well.
    EXPECT_TRUE(at != std::string::npos && (c.line.empty() || at == run.out.rfind(c.line)))
        << c.kind << ": not once\n  " << c.line << "in\n"
        << run.out;
    // An empty `absent` has to be tested first, since find() finds an empty string in any report
    // and the row would fail.
    EXPECT_TRUE(*c.absent == '\0' || run.out.find(c.absent) == std::string::npos)
        << c.kind << ": holds " << c.absent << " in\n"
        << run.out;
  }
}

// What the dump writes must be loadable again without a warning. The text has the forms most
// likely to set one off: an apostrophe in front of a leading 0, a quoted comma, doubled quotes
// inside a column and a line break inside a quoted note. Status 0 excludes any warning, while
// 'Rome in the table above does get one for its apostrophe.
TEST(CheckFindings, TheDumpsOwnLinesAreClean) {
  const std::string text =
      "Oslo,NO,'0150,,60,,0,0,-300,,,,\r\n\"a,b\",\"x\"\"y\",,,1,,2,3,4,,,,\"two\nlines\"\r\n";
  CheckRun run = check_bytes(small_zcf(), &text);
  EXPECT_EQ(run.status, 0) << run.out;
}

// The ZCF file is good here and the text is the file that cannot be opened. check_bytes() cannot
// express this, as it passes the name of a memory file whenever there is a text, so the check is
// run directly.
TEST(CheckFindings, ACannotOpenFindingNamesTheLoadsMessage) {
  zcf::os::MemoryFile zcf(small_zcf());
  CheckRun run = run_check_in_process({zcf.name(), "/no/such/text.csv"});
  EXPECT_NE(
      run.out.find("/no/such/text.csv: error: cannot be opened (no such folder): zcfload "
                   "would write \"file not found: /no/such/text.csv\" and end with status 3\n"),
      std::string::npos)
      << run.out;
  EXPECT_EQ(run.status, 2);
}

// The hundred lines share one fault, an x in number column 4. Five warnings are shown and the
// other 95 are counted in one note, 100 in all.
TEST(CheckFindings, ManyOfAKindAreCounted) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "a,b,c,d,x\r\n";
  CheckRun run = check_bytes(small_zcf(), &text);
  EXPECT_NE(run.out.find("TEXT: note: 95 more warnings of this kind not shown: number columns "
                         "that are no number (100 in all)\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("TEXT:6:"), std::string::npos);
}

// A tab and a byte 0x7F in a quoted column must come out as the visible characters \t and \x7F, so
// that bytes from the text cannot disturb the terminal or the lines of the report.
TEST(CheckFindings, ControlCharactersAreEscaped) {
  const std::string text = "a,b,c,d,x\ty\x7F\r\n";
  CheckRun run = check_bytes(small_zcf(), &text);
  EXPECT_NE(run.out.find("column 4 'x\\ty\\x7F' is no number"), std::string::npos) << run.out;
}

// --- The check held to the load.

std::string random_text(std::mt19937& rng) {
  // Pieces that mean something to the reader, mixed at random. The comma is listed three times,
  // and once more as a run of four, so that many lines get past the two commas without which the
  // import stops.
  static const char* const kPieces[] = {"Rome", ",",
                                        ",",    ",",
                                        ",,,,", "\"",
                                        "'",    "\r\n",
                                        "\n",   "\r",
                                        "/",    "n",
                                        "r",    "/n",
                                        "/r",   "0",
                                        "12",   "-7",
                                        "$1F",  "70000",
                                        " ",    std::string_view("\0", 1).data(),
                                        ";",    "\xC3\xA9",
                                        "\xE9", "\"\"",
                                        "note", "''"};
  std::string text;
  // Zero lines is a possible draw, so the empty text is among the cases.
  std::uniform_int_distribution<int> lines(0, 8);
  for (int n = lines(rng); n > 0; --n) {
    int shape = std::uniform_int_distribution<int>(0, 9)(rng);
    // Three shapes in ten give a line in the dump's form, and shape 0 adds a quoted note with
    // doubled quotes and a line break. Without such lines few texts would hold several good cities
    // in a row. A quote left open by an earlier line can still swallow them.
    if (shape < 3) {  // a line as zcfdump writes it
      text += "Oslo,NO,'0150,,60,,0,0,-300,,,,";
      if (shape == 0) text += "\"a \"\"b\"\"\nc\"";
      text += "\r\n";
      continue;
    }
    int pieces = std::uniform_int_distribution<int>(1, 30)(rng);
    for (int i = 0; i < pieces; ++i) {
      size_t k = std::uniform_int_distribution<size_t>(0, std::size(kPieces) - 1)(rng);
      // Piece 21 is the byte 0, which reads as an empty string through a char pointer, so
      // appending it would add nothing. It is added as a character instead. The number is its
      // index in kPieces: an entry put in front of it moves it, and this test has to move too.
      if (k == 21) {
        text += '\0';
      } else {
        text += kPieces[k];
      }
    }
    // A run of 200 to 300 bytes ends on either side of the 255 a text column holds, so some
    // columns fit and others are cut.
    if (shape == 9) text += std::string(std::uniform_int_distribution<size_t>(200, 300)(rng), 'x');
    // One line in 41, as both 0 and 40 can be drawn. The byte 26 ends the text wherever it stands,
    // so a higher rate would leave most of the generated lines unread.
    if (std::uniform_int_distribution<int>(0, 40)(rng) == 0) text += '\x1a';
    text += "\r\n";
  }
  return text;
}

// Shapes 0 to 4 are the odd files, one draw in twenty for each, and 5 to 19 give a file that ends
// in a live end record. The early returns come before the records are drawn, so these cases use
// fewer numbers from `rng`.
std::string random_zcf(std::mt19937& rng) {
  int shape = std::uniform_int_distribution<int>(0, 19)(rng);
  if (shape == 0) return "";
  // Behind the four bytes of the preamble, the other six read as one record header of kind 5 with
  // length 0x0807, or 2055. Its payload is missing, which the load's scan takes for a short read.
  if (shape == 1) return std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10);
  std::string records;
  // The ids lie around the limits of a signed 16-bit number. 32766 leaves one id free and 32767
  // none, while 40000 and 65535 are negative when read as signed (40000 - 65536 = -25536) and so
  // do not raise the highest id.
  const uint16_t ids[] = {1, 3, 17, 481, 32766, 32767, 40000, 65535};
  int n = std::uniform_int_distribution<int>(0, 6)(rng);
  for (int i = 0; i < n; ++i) {
    uint16_t id = ids[std::uniform_int_distribution<size_t>(0, std::size(ids) - 1)(rng)];
    // One record in five is deleted, so the check and the load must also agree on files where live
    // and deleted records are mixed.
    uint8_t flags = std::uniform_int_distribution<int>(0, 4)(rng) == 0 ? kDeleted : kLive;
    if (std::uniform_int_distribution<int>(0, 1)(rng) == 0) {
      // Cities refer to notes 1 to 3, and the note records below take their ids from the same
      // three. Cities therefore meet notes that exist, notes that are missing and note ids used
      // twice.
      records +=
          city_record(id, City().text(0, "Old").note(static_cast<int16_t>(i % 3 + 1)), flags);
    } else {
      records += note_record(static_cast<uint16_t>(i % 3 + 1), "old note", flags);
      (void)id;
    }
  }
  std::string file = preamble() + header_record() + records;
  // Without an end record the file ends behind a payload, or behind the header record's when no
  // others were drawn, and this is the state in which a load stops with status 100.
  if (shape == 2) return file;                       // no end record
  // An empty payload behind the last header is the one ending without an end record that the scan
  // accepts: the cities then go on at the end of the file.
  if (shape == 3) return file + note_record(2, "");  // ends behind an empty record
  file += end_record();
  // The load cuts these bytes off when it appends at the end record, so they must not show up in
  // the preview or in the count of cities.
  if (shape == 4) file += "behind the end";
  return file;
}

TEST(CheckAgainstLoad, GeneratedTextsAndFiles) {
  zcf::os::keep_released_memory(true);
  // A fixed seed repeats the same cases from run to run, so the case number in a failure can be
  // found again. The distributions may give other values with another standard library.
  std::mt19937 rng(20270103);
  constexpr int kCases = 3000;
  // Counts the cases in which the load appended at least one city. More than 1000 of the 3000 have
  // to, or the test fails at its end even if no case differed.
  int imported_some = 0;
  for (int i = 0; i < kCases; ++i) {
    // Both generators draw from the one `rng`, the file first and then the text. Swapping the two
    // lines, or adding a draw to either generator, changes the cases that follow.
    std::string zcf = random_zcf(rng);
    std::string text = random_text(rng);
    uint64_t imported = 0;
    std::string differs = compare_check_with_load(zcf, text, &imported);
    // An empty string means that the check and the load agreed. The first difference ends the
    // test, and both inputs are printed with their unprintable bytes escaped, so the case can be
    // rebuilt from the message.
    ASSERT_EQ(differs, "") << "case " << i << "\nzcf: " << ::testing::PrintToString(zcf)
                           << "\ntext: " << ::testing::PrintToString(text);
    // `imported` stays 0 when the load ends with a status other than 0 or 1, because the
    // comparison then counts no records.
    imported_some += imported != 0 ? 1 : 0;
  }
  // The generator reaches the import in most cases, not only the files it refuses.
  EXPECT_GT(imported_some, kCases / 3);
  zcf::os::keep_released_memory(false);
}

}  // namespace
