// Signals that ask a tool to stop: Ctrl-C (SIGINT), SIGTERM and SIGHUP. The tool stops at
// its next safe point: standard output is written out, there is no report, the exit status
// is 255, and a ZCF file being extended ends at a whole city.
//
// The tests know where the tool is without guessing at timing: the text file is a FIFO, so
// the tool takes exactly the lines the test gives it and then waits in the kernel for more,
// which /proc shows; standard output is a pipe the test reads when it chooses.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <string>

#include "tests/child_process.h"
#include "tests/fault_fixture.h"
#include "tests/run_tool.h"
#include "tests/temp_files.h"
#include "tests/zcf_builder.h"

namespace {

// What these tests need, which Windows does not have; there CtrlC.* in tools_win32_test.cc
// test Ctrl-C instead.
[[maybe_unused]] constexpr const char* kNotOnWindows =
    "signals (SIGINT, SIGTERM, SIGHUP), FIFOs, /dev/zero and the wait channels of "
    "/proc";

using namespace zcftest;

#ifndef _WIN32
struct StopSignal {
  int number;
  const char* name;
};
constexpr StopSignal kStopSignals[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

// A FIFO beside a ZCF file, removed at the end of the scope. Writing to it never hangs the
// test: a tool that has gone, or that stops reading, fails the write instead.
class Fifo {
 public:
  explicit Fifo(const std::string& path) : path_(path) {
    ::signal(SIGPIPE, SIG_IGN);  // a tool that ended early is a failed write, not our end
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  }
  ~Fifo() {
    if (writer_ >= 0) ::close(writer_);
    ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

  // Opens the writing end once the tool has opened the reading end.
  bool open_for_writing(std::chrono::seconds timeout = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (writer_ < 0 && std::chrono::steady_clock::now() < deadline) {
      writer_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer_ < 0 && errno != ENXIO) return false;
      if (writer_ < 0) {
        timespec pause{0, 1000000};  // no reader yet: look again
        ::nanosleep(&pause, nullptr);
      }
    }
    return writer_ >= 0;
  }

  bool write(const std::string& bytes, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t done = 0;
    while (done < bytes.size()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd room{writer_, POLLOUT, 0};
      if (left.count() <= 0 || ::poll(&room, 1, static_cast<int>(left.count())) <= 0) {
        if (errno == EINTR) continue;
        return false;
      }
      ssize_t n = ::write(writer_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EAGAIN) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  void close() {
    ::close(writer_);
    writer_ = -1;
  }

 private:
  std::string path_;
  int writer_ = -1;
};

// Skips a test that needs to see where the tool waits, on a kernel that hides it.
#define REQUIRE_WAIT_CHANNELS() \
  if (!kernel_shows_wait_channels()) GTEST_SKIP() << kWaitChannelsHidden
#endif

// In the middle of a large import, the tool waits for its next line: every city given so far
// is in the file, and every one has its progress line.
TEST(InterruptedImport, BetweenCitiesEveryCityGivenIsWhole) {
#ifdef _WIN32
  GTEST_SKIP() << kNotOnWindows;
#else
  REQUIRE_WAIT_CHANNELS();
  const int kCities = 20000;  // more than one write's worth of records
  const std::string text = city_lines(1, kCities);
  const std::string clean = loaded_cleanly(zcf_to_extend(), text);
  for (const StopSignal& sig : kStopSignals) {
    SCOPED_TRACE(sig.name);
    TempFile zcf(zcf_to_extend());
    TempFile out;  // read only at the end: the tool must never wait for its reader
    Fifo fifo(zcf.path() + ".fifo");
    Child tool(ZCFLOAD_PATH, {zcf.path(), fifo.path()}, stdout_to_file(out.path()));
    ASSERT_TRUE(fifo.open_for_writing());
    ASSERT_TRUE(fifo.write(text));
    ASSERT_TRUE(tool.wait_until_waiting());
    ASSERT_EQ(::kill(tool.pid(), sig.number), 0);
    ToolRun run = tool.finish();
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, progress_lines(1, kCities)) << "written out, without a report";
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(zcf.read(), clean);
  }
#endif
}

// A stop request that comes while a city is only partly read, in its line or in its note,
// drops that city at once (the first signal is enough, and nothing more has to come): the
// cities before it are whole in the file.
TEST(InterruptedImport, CityStillComingIsDropped) {
#ifdef _WIN32
  GTEST_SKIP() << kNotOnWindows;
#else
  REQUIRE_WAIT_CHANNELS();
  const int kCities = 3000;
  const std::string before = city_lines(1, kCities);
  const std::string clean = loaded_cleanly(zcf_to_extend(), before);
  struct Case {
    const char* what;
    std::string partial;
    std::string last_progress;
  };
  const Case cases[] = {
      {"in its line", "Half,NO,'01", ""},
      {"in its note", "Last,NO,,,,,,,,,,,\"first line of the note\r\n", "importing Last\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile zcf(zcf_to_extend());
    TempFile out;
    Fifo fifo(zcf.path() + ".fifo");
    Child tool(ZCFLOAD_PATH, {zcf.path(), fifo.path()}, stdout_to_file(out.path()));
    ASSERT_TRUE(fifo.open_for_writing());
    ASSERT_TRUE(fifo.write(before + c.partial));
    ASSERT_TRUE(tool.wait_until_waiting());
    ASSERT_EQ(::kill(tool.pid(), SIGINT), 0);
    ToolRun run = tool.finish(std::chrono::seconds(10));
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, progress_lines(1, kCities) + c.last_progress);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(zcf.read(), clean);
  }
#endif
}

#ifndef _WIN32
// True once the scan has zeroed the header record's field (file offsets 18 to 21, payload
// bytes 8 to 11): the scan of this one-read file is then over, and the next read the tool
// makes is of its text. A stop request that came earlier would be heard by the scan's read.
bool wait_for_scan(const TempFile& zcf) {
  for (int i = 0; i < 30000; ++i) {
    std::string bytes = zcf.read();
    if (bytes.size() >= 22 && bytes.substr(18, 4) == std::string(4, '\0')) return true;
    timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
  return false;
}
#endif

// Long work without a single wait: an endless line of text that never blocks (/dev/zero's
// bytes are no characters). The stop request is heard at the next read of the text.
TEST(InterruptedImport, EndlessTextWithoutWaitsStops) {
#ifdef _WIN32
  GTEST_SKIP() << kNotOnWindows;
#else
  for (const StopSignal& sig : kStopSignals) {
    SCOPED_TRACE(sig.name);
    TempFile zcf(zcf_to_extend());
    Child tool(ZCFLOAD_PATH, {zcf.path(), "/dev/zero"});
    ASSERT_TRUE(wait_for_lock(zcf.path()));
    ASSERT_TRUE(wait_for_scan(zcf));
    ASSERT_EQ(::kill(tool.pid(), sig.number), 0);
    ToolRun run = tool.finish(std::chrono::seconds(10));
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(zcf.read(), zcf_after_cut()) << "no city; the file is cut at its end record";
  }
#endif
}

// A stop signal that was ignored when the tool started (nohup, a background job) stays
// ignored: the load goes on to the end of its text.
TEST(InterruptedImport, SignalIgnoredAtStartStaysIgnored) {
#ifdef _WIN32
  GTEST_SKIP() << kNotOnWindows;
#else
  REQUIRE_WAIT_CHANNELS();
  const std::string text = city_lines(1, 50);
  const std::string clean = loaded_cleanly(zcf_to_extend(), text);
  TempFile zcf(zcf_to_extend());
  Fifo fifo(zcf.path() + ".fifo");
  ChildOptions options;
  options.ignored_signal = SIGHUP;
  Child tool(ZCFLOAD_PATH, {zcf.path(), fifo.path()}, options);
  ASSERT_TRUE(fifo.open_for_writing());
  ASSERT_TRUE(fifo.write(city_lines(1, 10)));
  ASSERT_TRUE(tool.wait_until_waiting());
  ASSERT_EQ(::kill(tool.pid(), SIGHUP), 0);
  ASSERT_TRUE(fifo.write(text.substr(city_lines(1, 10).size())));
  fifo.close();
  ToolRun run = tool.finish();
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, progress_lines(1, 50));
  EXPECT_EQ(zcf.read(), clean);
#endif
}

#ifndef _WIN32
// Dumps `bytes` whole, then again with a Ctrl-C once the tool waits for its output to be
// read.
void interrupt_dump(const std::string& bytes, std::string* full, ToolRun* run) {
  TempFile zcf(bytes);
  *full = run_tool(ZCFDUMP_PATH, {zcf.path()}).out;
  Child tool(ZCFDUMP_PATH, {zcf.path()});
  tool.read_at_least(1);
  ASSERT_TRUE(tool.wait_until_waiting());
  ASSERT_EQ(::kill(tool.pid(), SIGINT), 0);
  *run = tool.finish();
}
#endif

// Ctrl-C in a large dump: the lines written so far are whole lines of the full dump, and the
// dump stopped well before its end.
TEST(InterruptedDump, StopsAtAWholeLineWithoutReport) {
#ifdef _WIN32
  GTEST_SKIP() << kNotOnWindows;
#else
  REQUIRE_WAIT_CHANNELS();
  std::string bytes = preamble() + header_record();
  for (int i = 0; i < 200000; ++i) {
    bytes += city_record(static_cast<uint16_t>(i % 30000 + 1),
                         City().text(0, "Stavanger").text(1, "NO").number(4, -3));
  }
  std::string full;
  ToolRun run;
  ASSERT_NO_FATAL_FAILURE(interrupt_dump(bytes, &full, &run));
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "");
  ASSERT_FALSE(run.out.empty());
  EXPECT_TRUE(run.out.ends_with("\r\n"));
  EXPECT_EQ(run.out.find("Runtime error"), std::string::npos);
  EXPECT_TRUE(full.starts_with(run.out));
  EXPECT_LT(run.out.size(), full.size() / 2);
#endif
}

// A line with a note is begun only once its note is at hand: a stop request met while the
// note is fetched ends the dump before the line, never between its columns and its note.
// (Loaded again, such a half line would be a city without its note.) Notes stored in the
// reverse order of their cities make every fetch a fresh read.
TEST(InterruptedDump, LineWithANoteIsNeverCutInTwo) {
#ifdef _WIN32
  GTEST_SKIP() << kNotOnWindows;
#else
  REQUIRE_WAIT_CHANNELS();
  const int kCities = 20000;
  std::string bytes = preamble() + header_record();
  for (int i = 0; i < kCities; ++i) {
    bytes += city_record(static_cast<uint16_t>(i + 1),
                         City().text(0, "Bergen").note(static_cast<int16_t>(i)));
  }
  for (int i = kCities - 1; i >= 0; --i) {
    bytes += note_record(static_cast<uint16_t>(i), "note " + std::to_string(i));
  }
  std::string full;
  ToolRun run;
  ASSERT_NO_FATAL_FAILURE(interrupt_dump(bytes, &full, &run));
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(full.starts_with(run.out));
  EXPECT_LT(run.out.size(), full.size());
  EXPECT_TRUE(run.out.ends_with("\"\r\n")) << run.out.substr(run.out.size() - 60);
#endif
}

}  // namespace
