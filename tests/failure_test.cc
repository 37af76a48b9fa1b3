#include "zcf/failure.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/layer_files.h"
#include "tests/temp_files.h"
#include "tests/zcf_builder.h"
#include "zcf/memory_file.h"
#include "zcf/os.h"
#include "zcf/os_fault.h"
#include "zcf/output.h"
#include "zcf/report.h"

namespace zcf {
namespace {

struct ErrnoCase {
  int err;
  uint16_t code;
};

// The layer's own calls of the system fail, one at a time, with the system error that a test
// gave: the call of kind g_failed_call, once.
os::Call g_failed_call = os::Call::kOpen;
bool g_failed_once = false;

os::Fault fail_once(os::Call call, size_t*) {
  if (call != g_failed_call || g_failed_once) return os::Fault::kNone;
  g_failed_once = true;
  return os::Fault::kSystemError;
}

// The code that a read of the file fails with when the system gives `err`: 0 when the layer
// takes the error as one to try again after.
uint16_t code_of_a_read_failing_with(int err) {
  zcftest::TempFile file("bytes");
  os::File opened;
  uint64_t size;
  EXPECT_FALSE(os::open_existing(file.path().c_str(), os::OpenMode::kReadRecords, Target::kZcfFile,
                                 &opened, &size));
  g_failed_call = os::Call::kReadAt;
  g_failed_once = false;
  os::set_injected_system_error(err);
  os::set_fault_hook(fail_once);
  char buf[8];
  size_t got;
  Failure failure =
      os::read_at(opened, buf, sizeof buf, 0, &got, Target::kZcfFile, Op::kReadHeader);
  os::set_fault_hook(nullptr);
  EXPECT_FALSE(os::close(opened, Target::kZcfFile));
  return failure.code;
}

// The code that an open of `path` fails with when the system gives `err`.
uint16_t code_of_an_open_failing_with(int err, const std::string& path) {
  g_failed_call = os::Call::kOpen;
  g_failed_once = false;
  os::set_injected_system_error(err);
  os::set_fault_hook(fail_once);
  os::File opened;
  uint64_t size;
  Failure failure =
      os::open_existing(path.c_str(), os::OpenMode::kReadRecords, Target::kZcfFile, &opened, &size);
  os::set_fault_hook(nullptr);
  if (!failure) (void)os::close(opened, Target::kZcfFile);
  return failure.code;
}

TEST(CodeForSystemError, EachSystemErrorKeepsItsHistoricalCode) {
#ifdef _WIN32
  // Windows' own numbers are the codes, where the codes have them; the device errors from
  // write-protected (19) to general failure (31) are 150 and up.
  const ErrnoCase cases[] = {
      {ERROR_FILE_NOT_FOUND, 2},
      {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},
      {ERROR_SHARING_VIOLATION, 5},
      {ERROR_LOCK_VIOLATION, 5},
      {ERROR_NOT_ENOUGH_MEMORY, 8},
      {ERROR_OUTOFMEMORY, 8},
      {ERROR_INVALID_HANDLE, 103},
      {ERROR_HANDLE_DISK_FULL, 101},
      {ERROR_DISK_FULL, 101},
      {ERROR_BROKEN_PIPE, 101},
      {ERROR_NO_DATA, 101},
      {ERROR_PIPE_NOT_CONNECTED, 101},
      {ERROR_WRITE_PROTECT, 150},
      {ERROR_BAD_UNIT, 151},
      {ERROR_NOT_READY, 152},
      {ERROR_CRC, 154},
      {ERROR_SECTOR_NOT_FOUND, 158},
      {ERROR_GEN_FAILURE, 162},
      {ERROR_INVALID_NAME, 162},
      {ERROR_INVALID_PARAMETER, 162},
      // A call cut short before it did anything (a cancelled call) is tried again.
      {ERROR_OPERATION_ABORTED, 0},
      {ERROR_WRONG_DISK, 162},
      {0x7FFFFFFF, 162},
  };
#else
  const ErrnoCase cases[] = {
      {ENOENT, 2},   {ENOTDIR, 3},     {ENAMETOOLONG, 3}, {ELOOP, 3},       {EMFILE, 4},
      {ENFILE, 4},   {EACCES, 5},      {EPERM, 5},        {EISDIR, 5},      {ETXTBSY, 5},
      {EBADF, 103},  {ENOSPC, 101},    {EDQUOT, 101},     {EFBIG, 101},     {EPIPE, 101},
      {EROFS, 150},  {ENXIO, 152},     {ENODEV, 152},     {ENOMEDIUM, 152}, {EIO, 162},
      {EINVAL, 162}, {EOVERFLOW, 162}, {ENOMEM, 8},
  };
#endif
  for (const ErrnoCase& c : cases) {
    EXPECT_EQ(code_of_a_read_failing_with(c.err), c.code) << "errno " << c.err;
  }
}

TEST(CodeForOpenError, MissingFileIsPathNotFoundOnlyWhenItsFolderIsMissing) {
#ifdef _WIN32
  // There the system itself tells a missing file from a missing folder.
  EXPECT_EQ(code_of_an_open_failing_with(ERROR_FILE_NOT_FOUND, "no-such-folder/x.zcf"), 2);
  EXPECT_EQ(code_of_an_open_failing_with(ERROR_PATH_NOT_FOUND, "x.zcf"), 3);
  EXPECT_EQ(code_of_an_open_failing_with(ERROR_SHARING_VIOLATION, "x.zcf"), 5);
  GTEST_SKIP() << "the folder test is the POSIX layer's: ENOENT says no more than 'missing'";
#else
  zcftest::TempFile file;
  std::string existing_folder = zcftest::temp_folder();
  struct Case {
    std::string path;
    uint16_t code;
  };
  const Case cases[] = {
      {"no-such-file.zcf", 2},
      {existing_folder + "/no-such-file.zcf", 2},
      {"/no-such-file.zcf", 2},
      {existing_folder + "/no-such-folder/x.zcf", 3},
      {"no-such-folder/x.zcf", 3},
      // The folder part names a file, not a folder.
      {file.path() + "/x.zcf", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_of_an_open_failing_with(ENOENT, c.path), c.code) << c.path;
  }
  // Other errors of an open map as any other operation's.
  EXPECT_EQ(code_of_an_open_failing_with(EACCES, "x"), 5);
  EXPECT_EQ(code_of_an_open_failing_with(ENOTDIR, "a/b"), 3);
#endif
}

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
  Finish() : out_(stdout_.file()) {}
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
  Output out(pipe.write_end());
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
  Output out(pipe.write_end());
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
