// Faults from outside the tools: a file size limit, standard output that is full, closed, a
// pipe without a reader or a non-blocking pipe, files that cannot be opened, and a ZCF file
// cut short while a tool reads it. Whatever happens, the exit status says so, nothing goes to
// standard error, and a ZCF file being extended ends at a whole city. The tools' own calls
// are failed one by one in every_call_failed_test.cc.
//
// On Windows the tests of what only POSIX systems have (a file size limit, /dev/full, a
// change of user, the wait channels of /proc) skip, saying so; the others run there too.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "load/load.h"
#include "tests/child_process.h"
#include "tests/fault_fixture.h"
#include "tests/layer_files.h"
#include "tests/run_tool.h"
#include "tests/temp_files.h"
#include "tests/zcf_builder.h"
#include "zcf/os_fault.h"

namespace {

using namespace zcftest;

#ifdef _WIN32
using uid_t = unsigned;  // no users to change to there: only a name for the type
#else
constexpr uid_t kNobody = 65534;
#endif

// --- a full disk, as a file size limit ----------------------------------------------------

TEST(FileSizeLimit, LoadStopsWithCode101AndTheFileEndsAtTheLastWholeCity) {
#ifdef _WIN32
  GTEST_SKIP() << "a file size limit needs setrlimit, which Windows does not have";
#endif
  // More than one write's worth of cities, so that the limit is also met by a later write.
  const std::string text = city_lines(1, 30000);
  const std::string clean = loaded_cleanly(zcf_to_extend(), text);
  const size_t cut = zcf_after_cut().size();
  ASSERT_GT(clean.size(), cut + (1u << 20) + 100000);
  // Room for no city at all, for a few, and for more than the first write; and room that
  // ends exactly where a city ends, in the first write and in a later one: that city stays.
  // Room that ends 1 to 6 bytes before a city's end (the city torn by no more than a
  // header's size), 1 to 6 bytes behind it, in the next one's header, and room that ends
  // between a city record and its note record or in the note's header: the city that room
  // cuts into is not whole, and goes.
  const std::vector<size_t> ends = city_ends(clean, cut);
  const size_t exact_early = ends[5] - cut;
  const size_t exact_late = *std::lower_bound(ends.begin(), ends.end(), cut + (1u << 20)) - cut;
  size_t before_note = 0;  // behind the first city record with a note, from ends[5] on
  for (size_t i = 5; before_note == 0 && i + 1 < ends.size(); ++i) {
    size_t city = size_t{static_cast<uint8_t>(clean[ends[i] + 2])} |
                  size_t{static_cast<uint8_t>(clean[ends[i] + 3])} << 8;
    if (ends[i] + city < ends[i + 1]) before_note = ends[i] + city - cut;
  }
  ASSERT_NE(before_note, 0u);
  for (size_t room : {size_t{0}, size_t{1000}, size_t{(1u << 20) + 50000}, exact_early, exact_late,
                      exact_early - 1, exact_early - 6, exact_late - 1, exact_late - 6,
                      exact_early + 1, exact_early + 6, exact_late + 1, exact_late + 6, before_note,
                      before_note + 1, before_note + 6}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    TempFile zcf(zcf_to_extend());
    TempFile csv(text);
    Child tool(ZCFLOAD_PATH, {zcf.path(), csv.path()}, file_size_limit(cut + room));
    ASSERT_EQ(tool.setup_failure(), "");
    ToolRun run = tool.finish();
    EXPECT_EQ(run.signal, 0) << "a size limit must not kill the tool";
    EXPECT_EQ(run.status, 101);
    EXPECT_TRUE(run.out.ends_with(report(101, "0001:0006"))) << run.out.substr(0, 200);
    EXPECT_EQ(run.err, "");

    std::string bytes = zcf.read();
    size_t last_whole = cut;
    for (size_t end : ends) {
      if (end <= cut + room) last_whole = end;
    }
    EXPECT_EQ(bytes.size(), last_whole);
    EXPECT_TRUE(clean.compare(0, bytes.size(), bytes) == 0) << "an earlier city was changed";

    ToolRun dump = run_tool(ZCFDUMP_PATH, {zcf.path()});
    EXPECT_EQ(dump.status, 0) << dump.out.substr(dump.out.size() > 200 ? dump.out.size() - 200 : 0);
    TempFile clean_file(clean);
    EXPECT_TRUE(run_tool(ZCFDUMP_PATH, {clean_file.path()}).out.starts_with(dump.out));
  }
}

// --- standard output that fails ----------------------------------------------------------

// A failed write to standard output is code 101 for both tools; the report cannot be
// delivered, and nothing is written anywhere else. The ZCF file of the load tool still ends
// at a whole city: all of them when standard output fails at the end, fewer when it fails
// during the import (more progress than the output buffer holds).
TEST(StandardOutputFails, Code101AndTheZcfFileWhole) {
  struct Case {
    const char* what;
    bool load;
    std::string text;
    bool all_cities;
  };
  const Case cases[] = {
      {"dump", false, "", false},
      {"load, failing at the end", true, city_lines(1, 50), true},
      // More progress lines than the output buffer holds.
      {"load, failing during the import", true, city_lines(1, 6000, 250), false},
  };
#ifdef _WIN32
  // No /dev/full there: the pipe without reader alone.
  const StdoutTo kOutputs[] = {StdoutTo::kBrokenPipe};
#else
  const StdoutTo kOutputs[] = {StdoutTo::kDevFull, StdoutTo::kBrokenPipe};
#endif
  for (StdoutTo to : kOutputs) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) +
                   (to == StdoutTo::kDevFull ? " to /dev/full" : " to a pipe without reader"));
      TempFile zcf(zcf_to_extend());
      TempFile csv(c.text);
      std::vector<std::string> args{zcf.path()};
      if (c.load) args.push_back(csv.path());
      Child tool(c.load ? ZCFLOAD_PATH : ZCFDUMP_PATH, args, stdout_to(to));
      ASSERT_EQ(tool.setup_failure(), "");
      ToolRun run = tool.finish();
      EXPECT_EQ(run.signal, 0) << "a closed pipe must not kill the tool";
      EXPECT_EQ(run.status, 101);
      EXPECT_EQ(run.err, "");
      if (!c.load) {
        EXPECT_EQ(zcf.read(), zcf_to_extend());
        continue;
      }
      std::string clean = loaded_cleanly(zcf_to_extend(), c.text);
      std::string bytes = zcf.read();
      EXPECT_TRUE(is_clean_result_cut_at_a_city(bytes, clean)) << bytes.size();
      if (c.all_cities) {
        EXPECT_EQ(bytes, clean);
      } else {
        EXPECT_LT(bytes.size(), clean.size()) << "the import was to stop at the failed write";
      }
    }
  }
}

// With standard output closed, a file the tool opened would take its descriptor and receive
// its messages: each tool ends with 103 before it opens or changes anything.
TEST(StandardOutputClosed, Code103BeforeAnyFileIsOpened) {
  for (bool load : {false, true}) {
    SCOPED_TRACE(load ? "load" : "dump");
    TempFile zcf(zcf_to_extend());
    TempFile csv(city_lines(1, 3));
    std::vector<std::string> args{zcf.path()};
    if (load) args.push_back(csv.path());
    Child tool(load ? ZCFLOAD_PATH : ZCFDUMP_PATH, args, stdout_to(StdoutTo::kClosed));
    ASSERT_EQ(tool.setup_failure(), "");
    ToolRun run = tool.finish();
    EXPECT_EQ(run.status, 103);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(zcf.read(), zcf_to_extend()) << "not even the header field may change";
    EXPECT_EQ(csv.read(), city_lines(1, 3));
  }
}

// --- files that cannot be opened -----------------------------------------------------------

// A folder of its own, reachable by every user, removed with what is in it.
#ifdef _WIN32
using mode_t = int;  // the POSIX modes mean nothing there

class OpenFolder {
 public:
  OpenFolder() {
    static unsigned count = 0;
    path_ = temp_folder() + "/zcffault-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(++count);
    std::filesystem::create_directory(fs_path(path_));
  }
  ~OpenFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(fs_path(path_), ignored);
  }
  std::string file(const std::string& name, const std::string& bytes, mode_t) {
    std::string path = path_ + "/" + name;
    write_file(path, bytes);
    return path;
  }
  std::string folder() {
    std::filesystem::create_directory(fs_path(path_ + "/sub"));
    return path_ + "/sub";
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
#else
class OpenFolder {
 public:
  OpenFolder() {
    std::string name = temp_folder() + "/zcffault-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name;
    ::chmod(path_.c_str(), 0755);
  }
  ~OpenFolder() {
    for (const std::string& f : files_) ::unlink(f.c_str());
    ::rmdir((path_ + "/sub").c_str());
    ::rmdir(path_.c_str());
  }
  std::string file(const std::string& name, const std::string& bytes, mode_t mode) {
    std::string path = path_ + "/" + name;
    write_file(path, bytes);
    ::chmod(path.c_str(), mode);
    files_.push_back(path);
    return path;
  }
  std::string folder() {
    ::mkdir((path_ + "/sub").c_str(), 0755);
    return path_ + "/sub";
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};
#endif

enum class Which { kDumpZcf, kLoadZcf, kLoadText };
enum class Fault { kMissing, kMissingFolder, kFolder, kNoPermission, kNameTooLong };

struct OpenCase {
  Which which;
  Fault fault;
  int status;
};

std::string describe(const OpenCase& c) {
  const char* which[] = {"the dump's ZCF file", "the load's ZCF file", "the load's text file"};
  const char* fault[] = {"missing", "in a missing folder", "a folder", "without permission",
                         "a name with a part too long"};
  return std::string(which[static_cast<int>(c.which)]) + " " + fault[static_cast<int>(c.fault)];
}

// Runs one case; returns why it cannot run, or nothing when it ran.
std::string run_open_case(const OpenCase& c, std::optional<uid_t> user) {
  SCOPED_TRACE(describe(c));
  const std::string text = city_lines(1, 3);
  OpenFolder folder;
  // The files the tool may open: the ZCF file writable by its user, the text readable.
  std::string zcf = folder.file("good.zcf", zcf_to_extend(), user ? 0666 : 0644);
  std::string csv = folder.file("good.csv", text, 0644);

  std::string bad;
  switch (c.fault) {
    case Fault::kMissing:
      bad = folder.path() + "/missing";
      break;
    case Fault::kMissingFolder:
      bad = folder.path() + "/no-such-folder/file";
      break;
    case Fault::kFolder:
      bad = folder.folder();
      break;
    case Fault::kNameTooLong:  // longer than any file system's 255
      bad = folder.path() + "/" + std::string(300, 'n') + ".zcf";
      break;
    case Fault::kNoPermission: {
      // The dump and the text need reading; the load needs to write its ZCF file.
      mode_t mode = c.which == Which::kLoadZcf ? (user ? 0644 : 0444) : (user ? 0600 : 0200);
      bad = folder.file("locked", c.which == Which::kLoadText ? text : zcf_to_extend(), mode);
      break;
    }
  }
  std::vector<std::string> args;
  const char* program = ZCFLOAD_PATH;
  std::string line;
  switch (c.which) {
    case Which::kDumpZcf:
      program = ZCFDUMP_PATH;
      args = {bad};
      line = "ZCF file not found: " + bad + "\r\n";
      break;
    case Which::kLoadZcf:
      args = {bad, csv};
      line = "ZCF file not found: " + bad + "\r\n";
      break;
    case Which::kLoadText:
      args = {zcf, bad};
      line = "file not found: " + bad + "\r\n";
      break;
  }
  Child tool(program, args, as_user(user));
  if (!tool.setup_failure().empty()) return tool.setup_failure();
  ToolRun run = tool.finish();
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, line);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(zcf), zcf_to_extend()) << "not even the header field may change";
#ifndef _WIN32
  if (c.fault == Fault::kNoPermission && c.which != Which::kLoadText) {
    ::chmod(bad.c_str(), 0644);
    EXPECT_EQ(read_file(bad), zcf_to_extend());
  }
#endif
  return "";
}

TEST(FilesThatCannotBeOpened, MissingFileMissingFolderAndFolder) {
  const OpenCase cases[] = {
      {Which::kDumpZcf, Fault::kMissing, 2},       {Which::kDumpZcf, Fault::kMissingFolder, 3},
      {Which::kDumpZcf, Fault::kFolder, 5},        {Which::kLoadZcf, Fault::kMissing, 2},
      {Which::kLoadZcf, Fault::kMissingFolder, 3}, {Which::kLoadZcf, Fault::kFolder, 5},
      {Which::kLoadText, Fault::kMissing, 2},      {Which::kLoadText, Fault::kMissingFolder, 3},
      {Which::kLoadText, Fault::kFolder, 5},
  };
  for (const OpenCase& c : cases) EXPECT_EQ(run_open_case(c, std::nullopt), "");
}

// A part of the name longer than a file system takes is a path not found (3), on every
// system alike (Windows says the name is invalid, POSIX systems ENAMETOOLONG).
TEST(FilesThatCannotBeOpened, NameWithAPartTooLong) {
  const OpenCase cases[] = {
      {Which::kDumpZcf, Fault::kNameTooLong, 3},
      {Which::kLoadZcf, Fault::kNameTooLong, 3},
      {Which::kLoadText, Fault::kNameTooLong, 3},
  };
  for (const OpenCase& c : cases) EXPECT_EQ(run_open_case(c, std::nullopt), "");
}

// As root every file is open to the tool, so there the tool runs as an unprivileged user,
// on files in a folder that user can reach.
TEST(FilesThatCannotBeOpened, FileWithoutPermission) {
#ifdef _WIN32
  GTEST_SKIP() << "file modes and a change of user are POSIX; on Windows a file held by "
                  "another program is refused instead (ZcfDump.FileWithoutPermissionIsAccess"
                  "Denied, OneLoadAtATimeOnWindows)";
#else
  const OpenCase cases[] = {
      {Which::kDumpZcf, Fault::kNoPermission, 5},
      {Which::kLoadZcf, Fault::kNoPermission, 5},
      {Which::kLoadText, Fault::kNoPermission, 5},
  };
  std::optional<uid_t> user;
  if (::geteuid() == 0) user = kNobody;
  for (const OpenCase& c : cases) {
    std::string cannot = run_open_case(c, user);
    if (!cannot.empty()) {
      GTEST_SKIP() << "running as root and the " << cannot << " to user " << kNobody
                   << " failed, so no file can be refused to the tool";
    }
  }
#endif
}

// --- a file that another process holds a lease on -------------------------------------------

#ifndef _WIN32
// A lease that this process holds on a file, as a file server holds one, until release() or
// the end of the scope. The kernel tells the holder with SIGIO when another process opens the
// file against the lease; the test ignores that, so the lease holds until the kernel breaks
// it (fs.lease-break-time, 45 s by default), far behind the end of the test.
class Lease {
 public:
  Lease(const std::string& path, int type) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGIO, &ignore, &saved_);
    fd_ = ::open(path.c_str(), (type == F_WRLCK ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd_ >= 0 && ::fcntl(fd_, F_SETLEASE, type) != 0) {
      why_ = std::strerror(errno);
      release();
    }
  }
  ~Lease() {
    release();
    ::sigaction(SIGIO, &saved_, nullptr);
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  // Empty when the lease is held; else why the kernel refused it.
  const std::string& refused() const { return why_; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string why_;
  struct sigaction saved_ = {};
};

// The processor time a process has used so far, in seconds (from /proc/PID/stat).
double cpu_seconds(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}
#endif

// An open that meets a lease held by another process (EAGAIN) waits for it without spinning,
// and hears a stop request as every wait does. Once the lease is gone the tool goes on.
TEST(LeasedFile, TheOpenWaitsWithoutSpinningAndHearsAStop) {
#ifdef _WIN32
  GTEST_SKIP() << "file leases (fcntl F_SETLEASE) are Linux's; Windows has no counterpart";
#else
  if (!kernel_shows_wait_channels()) GTEST_SKIP() << kWaitChannelsHidden;
  struct Case {
    const char* what;
    bool load;
    int lease;
    bool on_text;
  };
  // A read lease keeps out opens for writing (a load's ZCF file); a write lease keeps out
  // every open.
  const Case cases[] = {
      {"the dump, a write lease", false, F_WRLCK, false},
      {"the load, a read lease", true, F_RDLCK, false},
      {"the load, a write lease", true, F_WRLCK, false},
      {"the load's text, a write lease", true, F_WRLCK, true},
  };
  const std::string text = city_lines(1, 3);
  for (const Case& c : cases) {
    for (bool stopped : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (stopped ? ", then SIGINT" : ", then the lease released"));
      TempFile zcf(zcf_to_extend());
      TempFile csv(text);
      Lease lease(c.on_text ? csv.path() : zcf.path(), c.lease);
      if (!lease.refused().empty()) {
        GTEST_SKIP() << "the kernel refused a lease on a file the test owns (" << lease.refused()
                     << "): leases need a local file system and fs.leases-enable";
      }
      std::vector<std::string> args{zcf.path()};
      if (c.load) args.push_back(csv.path());
      Child tool(c.load ? ZCFLOAD_PATH : ZCFDUMP_PATH, args);
      ASSERT_TRUE(tool.wait_until_waiting(std::chrono::seconds(5))) << "the open spins";
      double before = cpu_seconds(tool.pid());
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_LT(cpu_seconds(tool.pid()) - before, 0.05) << "processor time spent waiting";
      auto start = std::chrono::steady_clock::now();
      if (stopped) {
        ASSERT_EQ(::kill(tool.pid(), SIGINT), 0);
      } else {
        lease.release();
      }
      ToolRun run = tool.finish(std::chrono::seconds(10));
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
      lease.release();
      EXPECT_EQ(run.signal, 0);
      EXPECT_EQ(run.err, "");
      if (stopped) {
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(zcf.read(), zcf_to_extend()) << "untouched";
      } else if (c.load) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, progress_lines(1, 3));
        EXPECT_EQ(zcf.read(), loaded_cleanly(zcf_to_extend(), text));
      } else {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, run_tool(ZCFDUMP_PATH, {zcf.path()}).out);
        EXPECT_FALSE(run.out.empty());
      }
    }
  }
#endif
}

// --- a ZCF file cut short under the tool ----------------------------------------------------

#ifndef _WIN32
// Many cities of one size, so the test can cut the file at a record's start.
std::string zcf_of_many_cities(int count, size_t* first_city, size_t* record_size) {
  std::string bytes = preamble() + header_record();
  *first_city = bytes.size();
  std::string one = city_record(1, City().text(0, "Trondheim").text(1, "NO").number(4, 7));
  *record_size = one.size();
  bytes.reserve(bytes.size() + one.size() * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    bytes += city_record(static_cast<uint16_t>(i % 30000 + 1),
                         City().text(0, "Trondheim").text(1, "NO").number(4, 7));
  }
  return bytes;
}
#endif

// Both tools take the file's size once, when they open it. Records that vanish after that
// are a short read, code 100: never a crash, and never a clean end that hides the loss.
TEST(ZcfFileCutShortUnderTheTool, DumpEndsWithCode100) {
#ifdef _WIN32
  GTEST_SKIP() << "needs the wait channels of /proc to see the tool wait for its pipe";
#else
  if (!kernel_shows_wait_channels()) GTEST_SKIP() << kWaitChannelsHidden;
  size_t first, size;
  TempFile zcf(zcf_of_many_cities(200000, &first, &size));
  const std::string full = run_tool(ZCFDUMP_PATH, {zcf.path()}).out;
  const size_t cut = first + size * 150000;

  Child tool(ZCFDUMP_PATH, {zcf.path()});
  // Output has come, so the file is open and its size taken; then the tool waits for the
  // pipe, far before the place of the cut.
  tool.read_at_least(1);
  ASSERT_TRUE(tool.wait_until_waiting());
  ASSERT_EQ(::truncate(zcf.path().c_str(), static_cast<off_t>(cut)), 0);
  ToolRun run = tool.finish();

  EXPECT_EQ(run.status, 100);
  EXPECT_EQ(run.err, "");
  const std::string tail = report(100, "0001:0003");
  ASSERT_TRUE(run.out.ends_with(tail)) << run.out.substr(run.out.size() - 100);
  std::string lines = run.out.substr(0, run.out.size() - tail.size());
  EXPECT_TRUE(full.starts_with(lines));
  const std::string line = full.substr(0, full.find('\n') + 1);
  EXPECT_EQ(lines.size(), line.size() * 150000) << "every city before the cut is shown";
#endif
}

// The ZCF file is cut short while the scan reads it (between two of its read windows): the
// scan takes the size once, at the open, so what vanished is a short read, code 100; nothing
// is cut and nothing appended.
std::string g_shrink_path;
size_t g_shrink_to = 0;
size_t g_reads = 0;

zcf::os::Fault shrink_at_second_read(zcf::os::Call call, size_t*) {
  if (call == zcf::os::Call::kReadAt && ++g_reads == 2) {
#ifdef _WIN32
    // The load's open lets nobody else write the file.
    HANDLE other = ::CreateFileW(fs_path(g_shrink_path).c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
#else
    EXPECT_EQ(::truncate(g_shrink_path.c_str(), static_cast<off_t>(g_shrink_to)), 0);
#endif
  }
  return zcf::os::Fault::kNone;
}

// On Windows no other program can cut the file short while a load holds it: the attempt
// fails, and the load goes on.
TEST(ZcfFileCutShortUnderTheTool, LoadScanEndsWithCode100AndAppendsNothing) {
  std::string bytes = preamble() + header_record();
  const size_t first = bytes.size();
  const std::string one = city_record(1, City().text(0, "Trondheim").text(1, "NO").number(4, 7));
  for (int i = 0; i < 200000; ++i) bytes += one;
  bytes += end_record();
  TempFile zcf(bytes);
  TempFile text(city_lines(1, 3));
  g_shrink_path = zcf.path();
  g_shrink_to = first + one.size() * 100000;  // well behind the first read window
  g_reads = 0;
  LayerPipe out;
  zcf::os::set_fault_hook(shrink_at_second_read);
  const char* argv[] = {"zcfload", zcf.path().c_str(), text.path().c_str(), nullptr};
  int status = load::run(3, argv, out.write_end());
  zcf::os::set_fault_hook(nullptr);
  out.close_write_end();
#ifdef _WIN32
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.read_bytes(), "importing City1xxx\r\nimporting City2xxx\r\nimporting City3xxx\r\n");
  EXPECT_EQ(zcf.read(), loaded_cleanly(bytes, city_lines(1, 3)));
#else
  EXPECT_EQ(status, 100);
  EXPECT_EQ(out.read_bytes(), report(100, "0001:0003"));
  std::string expected = bytes.substr(0, g_shrink_to);
  expected.replace(4 + 6 + 8, 4, std::string(4, '\0'));  // the header field, zeroed by the scan
  EXPECT_EQ(zcf.read(), expected) << "nothing cut, nothing appended";
#endif
}

// Standard output that is a non-blocking pipe (some process managers give one; on Windows a
// pipe in PIPE_NOWAIT mode, whose writes take nothing while it is full): "would block" is a
// wait, so all the output arrives and the runs end as they would anywhere.
TEST(NonBlockingStandardOutput, DeliversTheWholeOutput) {
  const std::string text = city_lines(1, 20000);  // far more progress than a pipe holds
  TempFile zcf(zcf_to_extend());
  TempFile csv(text);
  Child load(ZCFLOAD_PATH, {zcf.path(), csv.path()}, stdout_to(StdoutTo::kNonBlockingPipe));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the pipe fill up
  ToolRun loaded = load.finish();
  EXPECT_EQ(loaded.status, 0);
  EXPECT_EQ(std::count(loaded.out.begin(), loaded.out.end(), '\n'), 20000);
  EXPECT_TRUE(loaded.out.ends_with("importing City20000\r\n"));
  EXPECT_EQ(loaded.err, "");

  const std::string full = run_tool(ZCFDUMP_PATH, {zcf.path()}).out;
  ASSERT_GT(full.size(), 1u << 18);
  Child dump(ZCFDUMP_PATH, {zcf.path()}, stdout_to(StdoutTo::kNonBlockingPipe));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ToolRun dumped = dump.finish();
  EXPECT_EQ(dumped.status, 0);
  EXPECT_EQ(dumped.out, full);
  EXPECT_EQ(dumped.err, "");
}

}  // namespace
