// The inputs the fuzzers found faults with, kept: the tools run in-process on files in memory,
// as the fuzz targets run them, and every failure must come back as an exit status, never end
// the process; under the sanitizer build, an overrun in any of them fails the test.
#include <gtest/gtest.h>

#include <string>

#include "dump/dump.h"
#include "load/load.h"
#include "tests/zcf_builder.h"
#include "zcf/memory_file.h"

namespace {

using namespace zcftest;

struct InProcessRun {
  int status;
  std::string out;
};

InProcessRun run_dump(const char* zcf_name) {
  zcf::os::MemoryFile out;
  const char* argv[] = {"zcfdump", zcf_name, nullptr};
  int status = dump::run(2, argv, out.file());
  return {status, std::string(out.bytes())};
}

InProcessRun run_load(const char* zcf_name, const char* text_name) {
  zcf::os::MemoryFile out;
  const char* argv[] = {"zcfload", zcf_name, text_name, nullptr};
  int status = load::run(3, argv, out.file());
  return {status, std::string(out.bytes())};
}

// The report is 33 bytes; it once went through a 32-byte buffer, one byte past its end.
TEST(FuzzFindings, FailureReportOfTheDumpFitsItsBuffer) {
  // A city record whose length (3) wraps to a payload beyond the end of the file.
  zcf::os::MemoryFile zcf(zcf_file({raw_header(kKindCity, kLive, 3, 1) + "xyz"}));
  InProcessRun run = run_dump(zcf.name());
  EXPECT_EQ(run.status, 100);
  EXPECT_EQ(run.out, "Runtime error 100 at 0001:0004.\r\n");
}

TEST(FuzzFindings, FailureReportOfTheLoadFitsItsBuffer) {
  // No end record, and the last record has a payload: the scan ends in a short read.
  zcf::os::MemoryFile zcf(zcf_file({city_record(481, City().text(0, "x"))}));
  zcf::os::MemoryFile text("y,z\r\n");
  InProcessRun run = run_load(zcf.name(), text.name());
  EXPECT_EQ(run.status, 100);
  EXPECT_EQ(run.out, "Runtime error 100 at 0001:0003.\r\n");
}

}  // namespace
