// How a run ends (zcf/report.h): the report line of a failure, and what finish() writes out
// and returns for each way a run can end.
#include "zcf/report.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#endif

#include <cstring>
#include <string>

#include "tests/layer_files.h"
#include "zcf/failure.h"
#include "zcf/memory_file.h"
#include "zcf/os.h"
#include "zcf/output.h"

namespace zcf {
namespace {

// Every test writes a few lines at most.
constexpr size_t kOutputSize = size_t{1} << 16;

struct ReportCase {
  Failure failure;
  std::string line;
};

TEST(FormatReport, ThreeDigitCodeAndTwoGroupsOfUpperCaseHex) {
  const ReportCase cases[] = {
      {{2, Target::kZcfFile, Op::kOpen}, "Runtime error 002 at 0001:0001.\r\n"},
      {{100, Target::kZcfFile, Op::kReadHeader}, "Runtime error 100 at 0001:0003.\r\n"},
      {{100, Target::kZcfFile, Op::kReadPayload}, "Runtime error 100 at 0001:0004.\r\n"},
      {{100, Target::kZcfFile, Op::kReadNote}, "Runtime error 100 at 0001:0005.\r\n"},
      {{101, Target::kStdout, Op::kWrite}, "Runtime error 101 at 0003:0006.\r\n"},
      {{162, Target::kTextFile, Op::kReadText}, "Runtime error 162 at 0002:000A.\r\n"},
      {{5, Target::kStdout, Op::kCheck}, "Runtime error 005 at 0003:000B.\r\n"},
  };
  for (const ReportCase& c : cases) {
    char out[48];
    std::memset(out, '#', sizeof out);
    size_t n = format_report(c.failure, out);
    EXPECT_EQ(std::string(out, n), c.line);
    // Every report is 33 bytes, and nothing is written behind it.
    EXPECT_EQ(n, 33u);
    EXPECT_EQ(out[n], '#');
  }
}

// How a run ends, seen through a file standing in for standard output.
class Finish : public ::testing::Test {
 protected:
  Finish() : out_(stdout_.file(), kOutputSize) {}
  std::string written() const { return std::string(stdout_.bytes()); }

  os::MemoryFile stdout_;
  Output out_;
};

TEST_F(Finish, NormalEndWritesOutTheBufferAndReturnsZero) {
  ASSERT_FALSE(out_.write("line\r\n"));
  EXPECT_EQ(finish(out_, kNoFailure), 0);
  EXPECT_EQ(written(), "line\r\n");
}

TEST_F(Finish, FailureWritesTheBufferThenTheReportAndReturnsTheCode) {
  ASSERT_FALSE(out_.write("Oslo,,,,60,,0,0,0,,,,"));
  EXPECT_EQ(finish(out_, fail(kShortRead, Target::kZcfFile, Op::kReadNote)), 100);
  EXPECT_EQ(written(), "Oslo,,,,60,,0,0,0,,,,Runtime error 100 at 0001:0005.\r\n");
}

TEST_F(Finish, InterruptWritesTheBufferWithoutReport) {
  ASSERT_FALSE(out_.write("line\r\n"));
  EXPECT_EQ(finish(out_, fail(kInterrupted, Target::kZcfFile, Op::kReadHeader)), 255);
  EXPECT_EQ(written(), "line\r\n");
}

TEST_F(Finish, NotFoundIsOneLineAndTheOpenCodeWithoutReport) {
  EXPECT_EQ(finish_with_line(out_, "ZCF file not found: ", "a b.zcf",
                             fail(kFileNotFound, Target::kZcfFile, Op::kOpen)),
            2);
  EXPECT_EQ(written(), "ZCF file not found: a b.zcf\r\n");
}

TEST(FinishOnClosedOutput, FailedWriteOfTheBufferIsCode101) {
  zcftest::LayerPipe pipe;
  pipe.close_read_end();
#ifndef _WIN32
  // The test process must survive the write into a pipe without reader.
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
#endif
  Output out(pipe.write_end(), kOutputSize);
  ASSERT_FALSE(out.write("line\r\n"));
  EXPECT_EQ(finish(out, kNoFailure), 101);
#ifndef _WIN32
  sigaction(SIGPIPE, &old, nullptr);
#endif
}

// A stop request that comes while the last of the output is written out ends the run as any
// stop does: with 255, the output delivered as far as it goes without waiting, no report.
TEST(FinishAfterStopRequest, LastFlushDeliversWhatFitsAndEndsWith255WithoutReport) {
  zcftest::LayerPipe pipe;
  Output out(pipe.write_end(), kOutputSize);
  ASSERT_FALSE(out.write("line\r\n"));
  os::request_stop();
  int status = finish(out, kNoFailure);
  os::clear_stop_request();
  pipe.close_write_end();
  EXPECT_EQ(status, 255);
  EXPECT_EQ(pipe.read_bytes(), "line\r\n");
}

}  // namespace
}  // namespace zcf
