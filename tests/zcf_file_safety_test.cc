// What a load promises a ZCF file, met black-box: one load at a time, no torn file whenever the
// process dies, and no byte written that the load does not change. The faults from outside
// that a load reports are in outside_faults_test.cc.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "tests/child_process.h"
#include "tests/fault_fixture.h"
#include "tests/run_tool.h"
#include "tests/temp_files.h"
#include "tests/zcf_builder.h"

namespace {

// What these tests need, which Windows does not have; there OneLoadAtATimeOnWindows.* in
// tools_win32_test.cc test one load at a time instead.
[[maybe_unused]] constexpr const char* kNotOnWindows =
    "flock, the blocks of stat, or a non-blocking (O_NONBLOCK) standard output";

using namespace zcftest;

// Another process holding the ZCF file, as a load does: this load gives up at once, without
// touching the file.
TEST(OneLoadAtATime, FileHeldByAnotherLoadIsInUse) {
#ifdef _WIN32
  GTEST_SKIP() << kNotOnWindows;
#else
  TempFile zcf(zcf_to_extend());
  TempFile text(city_lines(1, 3));
  int holder = ::open(zcf.path().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  ToolRun run = run_tool(ZCFLOAD_PATH, {zcf.path(), text.path()});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.out, "ZCF file in use: " + zcf.path() + "\r\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(zcf.read(), zcf_to_extend()) << "untouched";
  // A dump takes no lock: it reads the file meanwhile.
  EXPECT_EQ(run_tool(ZCFDUMP_PATH, {zcf.path()}).status, 0);
  ::close(holder);
  EXPECT_EQ(run_tool(ZCFLOAD_PATH, {zcf.path(), text.path()}).status, 0) << "free again";
#endif
}

// Two real loads: the first waits for its text, the second meets it and ends with 5; the first
// then finishes as if alone.
TEST(OneLoadAtATime, SecondLoadMeetsTheFirst) {
#ifdef _WIN32
  GTEST_SKIP() << kNotOnWindows;
#else
  const std::string text = city_lines(1, 20);
  TempFile zcf(zcf_to_extend());
  std::string fifo = zcf.path() + ".fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Child first(ZCFLOAD_PATH, {zcf.path(), fifo});
  // The first holds the file from the moment it opened it.
  ASSERT_TRUE(wait_for_lock(zcf.path()));
  TempFile other(city_lines(100, 5));
  ToolRun second = run_tool(ZCFLOAD_PATH, {zcf.path(), other.path()});
  EXPECT_EQ(second.status, 5);
  EXPECT_EQ(second.out, "ZCF file in use: " + zcf.path() + "\r\n");

  int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(writer);
  ToolRun run = first.finish();
  ::unlink(fifo.c_str());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(zcf.read(), loaded_cleanly(zcf_to_extend(), text));
#endif
}

// kill -9 at any moment of a long load: the file holds either its old records, still ended by
// their live end record, so that a load can simply run again, or the old records and whole
// new cities. The moments are spread over the whole load, commit included.
TEST(KilledLoad, NeverLeavesATornFile) {
  const std::string text = city_lines(1, 30000);
  const std::string before = zcf_to_extend();
  const std::string clean = loaded_cleanly(before, text);
  const size_t end_at = before.size() - 6;
  TempFile csv(text);
  // How long a whole load takes here, to spread the kills over it.
  auto start = std::chrono::steady_clock::now();
  loaded_cleanly(before, text);
  auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count();
  std::mt19937 rng(20261224);
  std::uniform_int_distribution<long long> moment(0, whole + whole / 4);
  int old_records = 0, new_cities = 0;
  for (int i = 0; i < 40; ++i) {
    TempFile zcf(before);
    TempFile out;  // never a pipe the load would wait on
    Child tool(ZCFLOAD_PATH, {zcf.path(), csv.path()}, stdout_to_file(out.path()));
    std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
#ifdef _WIN32
    ::TerminateProcess(tool.process(), 9);  // as abrupt as SIGKILL: no code of the tool runs
#else
    ::kill(tool.pid(), SIGKILL);
#endif
    ToolRun run = tool.finish();
    const std::string bytes = zcf.read();
    bool live_end = bytes.size() >= end_at + 6 && bytes.compare(0, 18, before, 0, 18) == 0 &&
                    bytes.compare(22, end_at - 22, before, 22, end_at - 22) == 0 &&
                    static_cast<uint8_t>(bytes[end_at]) == kKindEnd &&
                    (static_cast<uint8_t>(bytes[end_at + 1]) & 1) == 0;
    if (live_end) {
      ++old_records;
      EXPECT_EQ(run_tool(ZCFDUMP_PATH, {zcf.path()}).out,
                run_tool(ZCFDUMP_PATH, {TempFile(before).path()}).out)
          << "a dump shows the old records";
      EXPECT_EQ(run_tool(ZCFLOAD_PATH, {zcf.path(), csv.path()}).status, 0);
      EXPECT_EQ(zcf.read(), clean) << "loaded again after the kill";
    } else {
      ++new_cities;
      EXPECT_TRUE(is_clean_result_cut_at_a_city(bytes, clean))
          << "a torn file, " << bytes.size() << " bytes";
    }
  }
  // Both sides of the commit were met at least once in a while; say how often.
  RecordProperty("whole_load_us", static_cast<int>(whole));
  RecordProperty("killed_before_commit", old_records);
  RecordProperty("killed_after_commit", new_cities);
}

// A ZCF file whose header record is one long run of zero bytes, stored sparse: the scan
// writes back only the bytes it changes, so the hole stays a hole.
TEST(ScanWrites, OnlyTheBytesItChanges) {
#ifdef _WIN32
  GTEST_SKIP() << kNotOnWindows;
#else
  TempFile zcf("");
  const std::string path = zcf.path();
  {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string head = preamble() + raw_header(kKindHeader, 0, 0xFFFF, 0);
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    std::string tail = end_record();
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), 4 + 0xFFFF),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
  }
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  if (before.st_blocks * 512 >= 0xFFFF) GTEST_SKIP() << "this file system stores no holes";
  TempFile text("");
  ASSERT_EQ(run_tool(ZCFLOAD_PATH, {path, text.path()}).status, 0);
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, 4 + 0xFFFF) << "cut at the end record";
  EXPECT_LE(after.st_blocks, before.st_blocks) << "the hole was filled in";
#endif
}

}  // namespace
