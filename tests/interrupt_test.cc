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
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dump/dump.h"
#include "tests/child_process.h"
#include "tests/fault_fixture.h"
#include "tests/layer_files.h"
#include "tests/run_tool.h"
#include "tests/temp_files.h"
#include "tests/zcf_builder.h"
#include "zcf/os.h"
#include "zcf/os_fault.h"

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
// cities before it are whole in the file. A city whose line and note were read through their
// line end is finished, and kept, however its note was written; the stop then comes while the
// tool waits for the next line.
TEST(InterruptedImport, CityStillComingIsDroppedAndAFinishedOneKept) {
#ifdef _WIN32
  GTEST_SKIP() << kNotOnWindows;
#else
  REQUIRE_WAIT_CHANNELS();
  const int kCities = 3000;  // the last of them with a quoted note
  const std::string before = city_lines(1, kCities);
  const std::string twelve = "Last,NO,,,,,,,,,,,";
  struct Case {
    const char* what;
    std::string partial;
    std::string last_progress;
    bool kept;
  };
  const Case cases[] = {
      {"in its line", "Half,NO,'01", "", false},
      {"in its note", twelve + "\"first line of the note\r\n", "importing Last\r\n", false},
      {"the last line given, its quoted note ended by CR LF", "", "", true},
      {"a quoted note ended by CR LF", twelve + "\"n\"\r\n", "importing Last\r\n", true},
      {"a quoted note ended by LF", twelve + "\"n\"\n", "importing Last\r\n", true},
      {"a quoted note, the rest of its line skipped", twelve + "\"n\" rest\r\n",
       "importing Last\r\n", true},
      {"an unquoted note", twelve + "n\r\n", "importing Last\r\n", true},
      {"no note", "Last,NO,'01\r\n", "importing Last\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string clean = loaded_cleanly(zcf_to_extend(), c.kept ? before + c.partial : before);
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
    const std::string bytes = zcf.read();
    EXPECT_TRUE(bytes == clean) << bytes.size() << " bytes, " << clean.size() << " expected";
  }
#endif
}

#ifndef _WIN32
// How many bytes process `pid` has read so far (rchar in /proc/PID/io); 0 when not shown.
uint64_t bytes_read(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// True once process `pid` has read at least n bytes: it is then deep in its work.
bool wait_for_reads(pid_t pid, uint64_t n) {
  for (int i = 0; i < 30000; ++i) {
    if (bytes_read(pid) >= n) return true;
    timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

// Makes the file 1 TiB long, the rest zeros stored sparse: reading it never waits, and
// reading all of it would take minutes. False when the file system cannot hold it.
bool grow_sparse(const TempFile& file) {
  return ::truncate(file.path().c_str(), off_t{1} << 40) == 0;
}

// The first n bytes of a file, however large it is.
std::string head_of(const std::string& path, size_t n) {
  std::string bytes(n, '\0');
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ssize_t got = fd < 0 ? -1 : ::pread(fd, bytes.data(), n, 0);
  if (fd >= 0) ::close(fd);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}
#endif

// Long work without a single wait: a never-ending text, or a huge ZCF file, that is read
// without ever blocking. The stop request is heard at the next read of a file. Zero bytes are
// no characters in a text, and in a ZCF file records of the header kind 64 KiB long (their
// length 0 wraps), which the dump walks over and the load's scan reads whole.
TEST(InterruptedLongWork, StopsAtTheNextRead) {
#ifdef _WIN32
  GTEST_SKIP() << kNotOnWindows;
#else
  TempFile sparse_zcf(preamble());
  TempFile sparse_text;
  if (!grow_sparse(sparse_zcf) || !grow_sparse(sparse_text)) {
    GTEST_SKIP() << "the temporary folder's file system holds no sparse file of 1 TiB";
  }
  const std::string sparse_head = head_of(sparse_zcf.path(), 1 << 16);
  struct Case {
    const char* what;
    bool load;
    const char* zcf;  // nullptr: a small file to extend
    const char* text;
  };
  const Case cases[] = {
      {"a load of a never-ending line (/dev/zero)", true, nullptr, "/dev/zero"},
      {"a load of a huge sparse text", true, nullptr, sparse_text.path().c_str()},
      {"a load of a huge sparse ZCF file", true, sparse_zcf.path().c_str(), "/dev/null"},
      {"a dump of a huge sparse ZCF file", false, sparse_zcf.path().c_str(), nullptr},
  };
  for (const Case& c : cases) {
    for (const StopSignal& sig : kStopSignals) {
      SCOPED_TRACE(std::string(c.what) + ", " + sig.name);
      TempFile small(zcf_to_extend());
      std::vector<std::string> args{c.zcf != nullptr ? c.zcf : small.path()};
      if (c.load) args.emplace_back(c.text);
      Child tool(c.load ? ZCFLOAD_PATH : ZCFDUMP_PATH, args);
      ASSERT_TRUE(wait_for_reads(tool.pid(), 1 << 20)) << "/proc/PID/io shows no reads";
      ASSERT_EQ(::kill(tool.pid(), sig.number), 0);
      ToolRun run = tool.finish(std::chrono::seconds(10));
      EXPECT_EQ(run.signal, 0);
      EXPECT_EQ(run.status, 255);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "");
      if (c.zcf == nullptr) {
        EXPECT_EQ(small.read(), zcf_after_cut()) << "no city; the file is cut at its end record";
      } else {
        EXPECT_EQ(head_of(c.zcf, 1 << 16), sparse_head) << "a stop in the scan changes nothing";
      }
    }
  }
#endif
}

// A text that is a FIFO no writer has opened: the open does not wait for one (the first read
// does, hearing a stop request as every wait does).
TEST(InterruptedImport, TextFifoThatNoWriterOpens) {
#ifdef _WIN32
  GTEST_SKIP() << kNotOnWindows;
#else
  REQUIRE_WAIT_CHANNELS();
  TempFile zcf(zcf_to_extend());
  Fifo fifo(zcf.path() + ".fifo");
  Child tool(ZCFLOAD_PATH, {zcf.path(), fifo.path()});
  ASSERT_TRUE(tool.wait_until_waiting(std::chrono::seconds(5))) << "the open waits for a writer";
  ASSERT_EQ(::kill(tool.pid(), SIGINT), 0);
  EXPECT_TRUE(tool.ends_within(std::chrono::seconds(5)));
  ToolRun run = tool.finish();
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(zcf.read(), zcf_after_cut()) << "no city; the file is cut at its end record";
#endif
}

// A stop signal cuts short a call that blocks, so that control comes back at once to the code
// that tests for a stop request: the handlers do not restart what they interrupt.
TEST(StopSignals, CutABlockedCallShort) {
#ifdef _WIN32
  GTEST_SKIP() << kNotOnWindows;
#else
  REQUIRE_WAIT_CHANNELS();
  struct sigaction saved[3];
  for (int i = 0; i < 3; ++i) ::sigaction(kStopSignals[i].number, nullptr, &saved[i]);
  zcf::os::install_stop_handlers();
  for (const StopSignal& sig : kStopSignals) {
    SCOPED_TRACE(sig.name);
    zcf::os::clear_stop_request();
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::atomic<pid_t> thread_id{0};
    std::atomic<bool> done{false};
    ssize_t result = 0;
    int err = 0;
    std::thread blocked([&] {
      thread_id = static_cast<pid_t>(::syscall(SYS_gettid));
      char byte;
      result = ::read(fds[0], &byte, 1);
      err = errno;
      done = true;
    });
    const std::string wchan = "/proc/self/task/";
    bool in_read = false;
    for (int i = 0; i < 5000 && !in_read; ++i) {
      pid_t id = thread_id;
      if (id != 0) {
        std::ifstream channel(wchan + std::to_string(id) + "/wchan");
        std::string now;
        channel >> now;
        in_read = now.find("pipe_read") != std::string::npos;
      }
      if (!in_read) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(in_read);
    ::pthread_kill(blocked.native_handle(), sig.number);
    for (int i = 0; i < 2000 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bool cut_short = done;
    if (!cut_short) {
      EXPECT_EQ(::write(fds[1], "x", 1), 1);  // lets the read end
    }
    blocked.join();
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_TRUE(cut_short) << "the read went on after the signal";
    EXPECT_EQ(result, -1);
    EXPECT_EQ(err, EINTR);
    EXPECT_TRUE(zcf::os::stop_requested());
  }
  zcf::os::clear_stop_request();
  for (int i = 0; i < 3; ++i) ::sigaction(kStopSignals[i].number, &saved[i], nullptr);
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
  std::string full;
  ToolRun run;
  ASSERT_NO_FATAL_FAILURE(interrupt_dump(zcf_of_many_cities(), &full, &run));
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "");
  ASSERT_FALSE(run.out.empty());
  EXPECT_TRUE(run.out.ends_with("\r\n"));
  EXPECT_EQ(run.out.find("Runtime error"), std::string::npos);
  EXPECT_TRUE(full.starts_with(run.out));
  EXPECT_LT(run.out.size(), full.size() / 2);
#endif
}

// An open that the system cut short after a stop request ends with the stop, instead of
// being tried again: on Windows that is an open waiting for another program's oplock to
// break, which the stop cuts short; on POSIX systems an open that a signal interrupted. In
// the test's own process, on every system.
size_t g_opens = 0;

zcf::os::Fault interrupt_opens(zcf::os::Call call, size_t*) {
  if (call != zcf::os::Call::kOpen || ++g_opens > 1000) return zcf::os::Fault::kNone;
  return zcf::os::Fault::kInterrupt;
}

TEST(InterruptedOpen, EndsWithTheStopInsteadOfTryingAgain) {
  TempFile zcf(zcf_to_extend());
  for (zcf::os::OpenMode mode : {zcf::os::OpenMode::kReadRecords, zcf::os::OpenMode::kUpdateRecords,
                                 zcf::os::OpenMode::kReadText}) {
    g_opens = 0;
    zcf::os::File file;
    uint64_t size = 0;
    zcf::os::set_fault_hook(interrupt_opens);
    zcf::os::request_stop();
    zcf::Failure failure =
        zcf::os::open_existing(zcf.path().c_str(), mode, zcf::Target::kZcfFile, &file, &size);
    zcf::os::clear_stop_request();
    zcf::os::set_fault_hook(nullptr);
    if (!failure) (void)zcf::os::close(file, zcf::Target::kZcfFile);
    EXPECT_EQ(failure.code, zcf::kInterrupted);
    EXPECT_EQ(failure.op, zcf::Op::kOpen);
    EXPECT_EQ(g_opens, 1u) << "tried again";
  }
}

// A stop request heard while the dump writes to a pipe that takes what it is given: that
// write delivers all its bytes, and the dump ends right behind it with 255, its output whole
// lines, instead of going on to its next read. In the test's own process, on every system.
size_t g_first_write = 0;

zcf::os::Fault stop_at_the_first_write(zcf::os::Call call, size_t* n) {
  if (call == zcf::os::Call::kWriteAll && g_first_write == 0) {
    g_first_write = *n;
    zcf::os::request_stop();
  }
  return zcf::os::Fault::kNone;
}

TEST(InterruptedDump, EndsBehindTheWriteThatHeardTheStop) {
  TempFile zcf(zcf_of_many_cities());
  LayerPipe out;
  std::string got;
  std::thread reader([&] {
    for (std::string bytes; !(bytes = out.read_bytes()).empty();) got += bytes;
  });
  g_first_write = 0;
  const char* argv[] = {"zcfdump", zcf.path().c_str(), nullptr};
  zcf::os::set_fault_hook(stop_at_the_first_write);
  int status = dump::run(2, argv, out.write_end());
  zcf::os::set_fault_hook(nullptr);
  zcf::os::clear_stop_request();
  out.close_write_end();
  reader.join();
  EXPECT_EQ(status, 255);
  EXPECT_GT(g_first_write, 0u);
  EXPECT_EQ(got.size(), g_first_write) << "written on after the stop";
  EXPECT_TRUE(got.ends_with("\r\n"));
  EXPECT_EQ(got.find("Runtime error"), std::string::npos);
}

// Ctrl-C while the reader of standard output has stalled, and stays so: the dump delivers
// what goes without waiting and ends at once, however it was blocked (in a write that the
// pipe took only in part, or in the wait for room). Without a descriptor to spare for the
// pipe that wakes its waits (a limit of four open files), the signal itself cuts the wait
// short, and the wait finds the request before it waits again.
TEST(InterruptedDump, StalledReaderIsNotWaitedFor) {
#ifdef _WIN32
  GTEST_SKIP() << kNotOnWindows;
#else
  REQUIRE_WAIT_CHANNELS();
  TempFile zcf(zcf_of_many_cities());
  const std::string full = run_tool(ZCFDUMP_PATH, {zcf.path()}).out;
  struct Case {
    const char* what;
    ChildOptions options;
  };
  const Case cases[] = {
      {"a pipe", stdout_to(StdoutTo::kPipe)},
      {"a non-blocking pipe, no descriptor for the wake pipe",
       open_files_limit(4, StdoutTo::kNonBlockingPipe)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Child tool(ZCFDUMP_PATH, {zcf.path()}, c.options);
    ASSERT_EQ(tool.setup_failure(), "");
    tool.read_at_least(1);
    ASSERT_TRUE(tool.wait_until_waiting());
    ASSERT_EQ(::kill(tool.pid(), SIGINT), 0);
    EXPECT_TRUE(tool.ends_within(std::chrono::seconds(5))) << "it waits for its reader";
    ToolRun run = tool.finish();
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find("Runtime error"), std::string::npos);
    EXPECT_TRUE(full.starts_with(run.out));
    EXPECT_LT(run.out.size(), full.size() / 2);
  }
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
