// Cities pass between ZCF files as text: dump one file, load the text into another, dump that,
// and the text comes back the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/run_tool.h"
#include "tests/temp_files.h"
#include "tests/zcf_builder.h"

namespace zcftest {
namespace {

// Returns what zcfdump wrote to standard output. A value-returning function cannot use ASSERT_EQ,
// so a failed dump is recorded and the test goes on with whatever output there was.
std::string dump(const TempFile& zcf) {
  ToolRun run = run_tool(ZCFDUMP_PATH, {zcf.path()});
  EXPECT_EQ(run.status, 0) << run.out;
  return run.out;
}

TEST(RoundTrip, TextComesBackTheSame) {
  // 200 quotes and 55 letters make 255 bytes, as long as the run of commas in field 9 of the same
  // city.
  const std::string quotes_and_more = std::string(200, '"') + std::string(55, 'q');
  // The values are ones a text form could alter: leading apostrophes and zeros, commas, quotes,
  // line breaks, and both ends of the signed 16-bit range.
  TempFile source(zcf_file({
      city_record(7, City()
                         .text(0, "'s-Hertogenbosch")
                         .text(1, "'quoted, too")
                         .text(2, "0123")
                         .text(3, "'0456")),
      city_record(8, City()
                         .text(0, "two\nlines")
                         .text(5, "a,b")
                         .number(4, -32768)
                         .number(6, 32767)
                         .number(7, -1)
                         .note(1)),
      note_record(1, "\"Quoted\" start\r\nsecond line, with a comma and a/slash"),
      city_record(9, City().text(0, quotes_and_more).text(9, std::string(255, ',')).note(2)),
      note_record(2, "\""),
      city_record(10, City().text(0, "0123").text(11, "x\"y")),
      end_record(),
  }));
  const std::string text = dump(source);
  // Four cities give four CRs only because a dump writes the CR LF inside note 1 as a bare LF.
  ASSERT_EQ(std::count(text.begin(), text.end(), '\r'), 4) << "one line end a city:\n" << text;

  TempFile csv(text);
  // The target starts with a city of its own, so the last check also shows that a load appends
  // after existing cities.
  TempFile target(zcf_file({city_record(100, City().text(0, "already here")), end_record()}));
  ToolRun run = run_tool(ZCFLOAD_PATH, {target.path(), csv.path()});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(dump(target), "already here,,,,0,,0,0,0,,,,\r\n" + text);
}

TEST(RoundTrip, BundledSample) {
  TempFile sample(read_file(ZCF_SOURCE_DIR "/examples/sample.zcf"));
  const std::string text = dump(sample);
  TempFile csv(text);
  // With only an end record here, the second dump must equal the first with nothing before it.
  TempFile target(zcf_file({end_record()}));
  ASSERT_EQ(run_tool(ZCFLOAD_PATH, {target.path(), csv.path()}).status, 0);
  EXPECT_EQ(dump(target), text);
}

}  // namespace
}  // namespace zcftest
