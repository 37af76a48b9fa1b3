// Every system call of both tools failed in turn. A tool runs in a child process with the
// operating-system layer's fault hook set to do something to its k-th call, for every k:
// fail it (EIO, ENOSPC), interrupt it (EINTR), make it wait (EAGAIN), cut it short, or end
// the process in the middle of it (a simulated crash). After each run:
//   - nothing is on standard error;
//   - a fault the layer must absorb (EINTR, EAGAIN, a short transfer) changes nothing: the
//     run is the clean run, byte for byte;
//   - a failure ends the run with the code and location the README's tables give: standard
//     output holds whole lines of the clean run, then exactly one report;
//   - the ZCF file holds either its old records, still ended by their live end record (and a
//     load then gives the clean result), or the old records and whole new cities.
// Standard output is a pipe and, in some runs, so is the text, so that the waits are among
// the calls failed. The faults that the world outside the tools makes are in
// outside_faults_test.cc.
//
// Windows has no fork: there the tool runs in the test's own process, and a simulated crash,
// which would end that process, runs in a copy of the test binary started for it alone.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <thread>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dump/dump.h"
#include "load/load.h"
#include "tests/fault_fixture.h"
#include "tests/layer_files.h"
#include "tests/temp_files.h"
#include "tests/zcf_builder.h"
#include "zcf/memory_file.h"
#include "zcf/os.h"
#include "zcf/os_fault.h"

namespace {

using namespace zcftest;
using zcf::os::Call;
using zcf::os::Fault;

// What the hook does in the child: `fault` to call number `target` (from 1), and a record of
// every call made. Target 0 faults nothing.
struct Plan {
  size_t target = 0;
  Fault fault = Fault::kNone;
};
Plan g_plan;
std::vector<Call> g_calls;

Fault inject(Call call, size_t* n) {
  g_calls.push_back(call);
  if (g_calls.size() != g_plan.target) return Fault::kNone;
  switch (g_plan.fault) {
    case Fault::kShort:
      if (*n < 2) return Fault::kNone;
      *n /= 2;
      return Fault::kShort;
    case Fault::kCrash:
      *n /= 2;
      return Fault::kCrash;
    default:
      return g_plan.fault;
  }
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<Call> calls;  // every call the tool made, in order
};

#ifdef _WIN32
// Runs `tool` in this process with `plan` in force. Standard output is a pipe that a thread
// drains as the tool writes.
Outcome run_child(const Plan& plan, const std::function<int(zcf::os::File)>& tool) {
  LayerPipe out;
  std::string text;
  std::thread reader([&] {
    for (std::string got; !(got = out.read_bytes()).empty();) text += got;
  });
  g_plan = plan;
  g_calls.clear();
  zcf::os::clear_stop_request();
  zcf::os::set_fault_hook(inject);
  int status = tool(out.write_end());
  zcf::os::set_fault_hook(nullptr);
  out.close_write_end();
  reader.join();
  Outcome outcome;
  outcome.status = status;
  outcome.out = text;
  outcome.calls = g_calls;
  return outcome;
}

// A copy of this binary started with ZCFTEST_CRASH_RUN set ("TARGET FAULT", then one argument
// of the tool a line) runs that tool under that plan and ends with its status, or with
// kCrashStatus where the plan ends it, before any test runs.
const bool g_crash_run = [] {
  const char* run = std::getenv("ZCFTEST_CRASH_RUN");
  if (run == nullptr) return false;
  std::vector<std::string> lines;
  for (std::string_view rest = run; !rest.empty();) {
    size_t end = std::min(rest.find('\n'), rest.size());
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  std::vector<const char*> argv;
  for (size_t i = 1; i < lines.size(); ++i) argv.push_back(lines[i].c_str());
  argv.push_back(nullptr);
  unsigned long long target = 0;
  unsigned fault = 0;
  std::sscanf(lines[0].c_str(), "%llu %u", &target, &fault);
  g_plan = {static_cast<size_t>(target), static_cast<Fault>(fault)};
  zcf::os::set_fault_hook(inject);
  int argc = static_cast<int>(argv.size() - 1);
  int status = lines[1] == "zcfload" ? load::run(argc, argv.data(), zcf::os::standard_output())
                                     : dump::run(argc, argv.data(), zcf::os::standard_output());
  std::_Exit(status);
}();

// Runs `args` (the tool's name first) with `plan` in force in a copy of this binary.
Outcome run_in_a_copy(const Plan& plan, const std::vector<std::string>& args) {
  wchar_t self[MAX_PATH];
  int n = static_cast<int>(::GetModuleFileNameW(nullptr, self, MAX_PATH));
  std::string program(
      static_cast<size_t>(::WideCharToMultiByte(CP_UTF8, 0, self, n, nullptr, 0, nullptr, nullptr)),
      '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, self, n, program.data(), static_cast<int>(program.size()),
                        nullptr, nullptr);
  std::string run =
      std::to_string(plan.target) + " " + std::to_string(static_cast<int>(plan.fault));
  for (const std::string& a : args) run += "\n" + a;
  ::SetEnvironmentVariableW(L"ZCFTEST_CRASH_RUN", widen(run).c_str());
  Child copy(program, {});
  ::SetEnvironmentVariableW(L"ZCFTEST_CRASH_RUN", nullptr);
  ToolRun done = copy.finish();
  Outcome outcome;
  outcome.status = done.status;
  outcome.out = done.out;
  outcome.err = done.err;
  return outcome;
}

// A named pipe that hands `text` to the first program that opens it, then ends.
class TextPipe {
 public:
  explicit TextPipe(const std::string& text) {
    static unsigned count = 0;
    name_ = "\\\\.\\pipe\\zcftest-text-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(++count);
    server_ = ::CreateNamedPipeW(widen(name_).c_str(), PIPE_ACCESS_OUTBOUND,
                                 PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr);
    EXPECT_NE(server_, INVALID_HANDLE_VALUE);
    writer_ = std::thread([this, text] {
      if (::ConnectNamedPipe(server_, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED) {
        DWORD n;
        ::WriteFile(server_, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
        ::FlushFileBuffers(server_);
      }
      ::DisconnectNamedPipe(server_);
    });
  }
  ~TextPipe() {
    // A run that never opened the pipe leaves the writer waiting: this open ends the wait.
    HANDLE unblock =
        ::CreateFileW(widen(name_).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (unblock != INVALID_HANDLE_VALUE) {
      drain(unblock, &unread_);
      ::CloseHandle(unblock);
    }
    writer_.join();
    ::CloseHandle(server_);
  }
  TextPipe(const TextPipe&) = delete;
  TextPipe& operator=(const TextPipe&) = delete;
  const std::string& path() const { return name_; }

 private:
  std::string name_;
  HANDLE server_;
  std::thread writer_;
  std::string unread_;
};
#else
std::string drain(int fd) {
  std::string bytes;
  char buf[1 << 16];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return bytes;
}

// Runs `tool` in a child with `plan` in force. Standard output is a pipe large enough for the
// whole output, read once the child has ended.
Outcome run_child(const Plan& plan, const std::function<int(zcf::os::File)>& tool) {
  int out[2], err[2], calls[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
      ::pipe2(calls, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  ::fcntl(out[1], F_SETPIPE_SZ, 1 << 20);
  ::fcntl(calls[1], F_SETPIPE_SZ, 1 << 20);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], 2);
    g_plan = plan;
    g_calls.clear();
    g_calls.reserve(1 << 16);
    zcf::os::set_fault_hook(inject);
    int status = tool(zcf::os::File{out[1], true});
    zcf::os::set_fault_hook(nullptr);
    ssize_t ignored = ::write(calls[1], g_calls.data(), g_calls.size() * sizeof(Call));
    (void)ignored;
    ::_exit(status);
  }
  ::close(out[1]);
  ::close(err[1]);
  ::close(calls[1]);
  Outcome outcome;
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  outcome.out = drain(out[0]);
  outcome.err = drain(err[0]);
  std::string recorded = drain(calls[0]);
  outcome.calls.resize(recorded.size() / sizeof(Call));
  if (!outcome.calls.empty()) {
    std::memcpy(outcome.calls.data(), recorded.data(), outcome.calls.size() * sizeof(Call));
  }
  return outcome;
}
#endif

const char* name_of(Call call) {
  static const char* const kNames[] = {"open",     "lock",      "size",     "read_some",
                                       "read_at",  "write_all", "write_at", "wait",
                                       "truncate", "sync",      "close",    "allocate"};
  return kNames[static_cast<size_t>(call)];
}

const char* name_of(Fault fault) {
  static const char* const kNames[] = {"none",   "EIO",   "ENOSPC", "EINTR",
                                       "EAGAIN", "short", "crash",  "a system error"};
  return kNames[static_cast<size_t>(fault)];
}

uint16_t code_of(Fault fault) {
  return fault == Fault::kIo ? 162 : 101;
}

// The report at the end of `out`, or "" when there is none.
std::string report_in(const std::string& out) {
  size_t at = out.rfind("Runtime error ");
  return at == std::string::npos ? "" : out.substr(at);
}

// What standard output may hold when a run failed: whole lines of the clean run (or, for a
// failed note read of the dump, a line's columns), then the report.
void expect_lines_then_report(const Outcome& run, const std::string& clean_out, uint16_t code) {
  std::string report = report_in(run.out);
  ASSERT_EQ(report.size(), 33u) << run.out;
  EXPECT_EQ(report.substr(0, 17), zcftest::report(code, "").substr(0, 17)) << report;
  std::string lines = run.out.substr(0, run.out.size() - report.size());
  EXPECT_TRUE(clean_out.starts_with(lines)) << lines;
  bool note_read = report.find("at 0001:0005.") != std::string::npos;
  EXPECT_TRUE(lines.empty() || lines.ends_with("\r\n") || note_read) << lines;
  EXPECT_EQ(run.status, code);
}

// Where a failure of each call is reported, when the call concerns one place only.
const char* location_of(Call call, bool first_close) {
  switch (call) {
    case Call::kLock:
      return "0001:000C";
    case Call::kWriteAt:
      return "0001:0006";
    case Call::kTruncate:
      return "0001:0007";
    case Call::kSync:
      return "0001:0008";
    case Call::kClose:
      return first_close ? "0001:0009" : nullptr;
    case Call::kReadSome:
      return "0002:000A";
    case Call::kWriteAll:
      return "0003:0006";
    case Call::kAllocate:
      return "0000:000D";
    default:
      return nullptr;
  }
}

// A load: the ZCF file to extend, the text, and whether the text comes through a pipe.
struct LoadFixture {
  const char* what;
  std::string zcf;
  std::string text;
  bool text_through_pipe;
  // Where the live end record stands (the append position), or npos when there is none.
  size_t end_record_at;
};

class LoadRun {
 public:
  explicit LoadRun(const LoadFixture& f) : f_(f), zcf_(f.zcf), text_(f.text) {}

  // Runs on a fresh copy of the fixture's ZCF file.
  Outcome run(const Plan& plan) {
    zcf_.write(f_.zcf);
    return run_on_current_file(plan);
  }

  // Runs on the ZCF file as the last run left it.
  Outcome run_on_current_file(const Plan& plan) {
#ifdef _WIN32
    std::optional<TextPipe> pipe;
    std::string text_path = text_.path();
    if (f_.text_through_pipe) text_path = pipe.emplace(f_.text).path();
    std::string zcf_path = zcf_.path();
    if (plan.fault == Fault::kCrash) return run_in_a_copy(plan, {"zcfload", zcf_path, text_path});
    return run_child(plan, [&](zcf::os::File out) {
      const char* argv[] = {"zcfload", zcf_path.c_str(), text_path.c_str(), nullptr};
      return load::run(3, argv, out);
    });
#else
    int pipe_fds[2] = {-1, -1};
    std::string text_path = text_.path();
    if (f_.text_through_pipe) {
      EXPECT_EQ(::pipe(pipe_fds), 0);
      EXPECT_EQ(::write(pipe_fds[1], f_.text.data(), f_.text.size()),
                static_cast<ssize_t>(f_.text.size()));
      ::close(pipe_fds[1]);
      text_path = "/proc/self/fd/" + std::to_string(pipe_fds[0]);
    }
    std::string zcf_path = zcf_.path();
    Outcome outcome = run_child(plan, [&](zcf::os::File out) {
      const char* argv[] = {"zcfload", zcf_path.c_str(), text_path.c_str(), nullptr};
      return load::run(3, argv, out);
    });
    if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
    return outcome;
#endif
  }

  std::string file() const {
    return zcf_.read();
  }
  const std::string& zcf_path() const {
    return zcf_.path();
  }
  const std::string& text_path() const {
    return text_.path();
  }

 private:
  const LoadFixture& f_;
  TempFile zcf_;
  TempFile text_;
};

// The file a run left holds the old records still ended by their live end record: the bytes
// before it as they were (but for the header field the scan zeroes), and at its place a live
// end record (the commit rewrites its header back to front, its kind byte last).
bool holds_old_records(const std::string& bytes, const LoadFixture& f) {
  if (f.end_record_at == std::string::npos) return false;
  size_t p = f.end_record_at;
  if (bytes.size() < p + 6) return false;
  for (size_t i = 0; i < p; ++i) {
    bool field = i >= 18 && i < 22;
    if (bytes[i] != f.zcf[i] && !(field && bytes[i] == 0)) return false;
  }
  return static_cast<uint8_t>(bytes[p]) == kKindEnd &&
         (static_cast<uint8_t>(bytes[p + 1]) & 1) == 0;
}

// The file a run left holds the old records and whole new cities: the clean result cut at
// the end of a city (or at the append position, before the first).
bool holds_whole_new_cities(const std::string& bytes, const std::string& clean, size_t from) {
  if (bytes.size() > clean.size() || clean.compare(0, bytes.size(), bytes) != 0) return false;
  for (size_t end : city_ends(clean, from)) {
    if (end == bytes.size()) return true;
  }
  return false;
}

// The commit, as the clean run makes it: the cut, a sync, then (when new cities go where the
// end record stood) its header rewritten in two writes, bytes 1 to 5 and then the kind, each
// followed by a sync, before the close. The sync between the two keeps a power cut from
// storing the new kind without the bytes it goes with.
void expect_commit(const std::vector<Call>& calls, bool rewrites_end_record) {
  std::vector<Call> expected = {Call::kTruncate, Call::kSync};
  if (rewrites_end_record) {
    expected.insert(expected.end(), {Call::kWriteAt, Call::kSync, Call::kWriteAt, Call::kSync});
  }
  expected.push_back(Call::kClose);
  auto cut = std::find(calls.rbegin(), calls.rend(), Call::kTruncate);
  ASSERT_NE(cut, calls.rend()) << "no cut";
  std::vector<Call> commit(calls.end() - (cut - calls.rbegin()) - 1, calls.end());
  commit.resize(std::min(commit.size(), expected.size()));
  EXPECT_EQ(commit, expected);
}

void check_every_call(const LoadFixture& f) {
  SCOPED_TRACE(f.what);
  LoadRun tool(f);
  const Outcome clean = tool.run({});
  const std::string clean_file = tool.file();
  ASSERT_EQ(clean.err, "");
  expect_commit(clean.calls,
                f.end_record_at != std::string::npos && clean_file.size() > f.end_record_at);
  const size_t from = f.end_record_at != std::string::npos ? f.end_record_at : f.zcf.size();
  const std::string zcf_name = tool.zcf_path();

  const Fault kFaults[] = {Fault::kIo,         Fault::kNoSpace, Fault::kInterrupt,
                           Fault::kWouldBlock, Fault::kShort,   Fault::kCrash};
  size_t closes = 0;
  for (size_t k = 1; k <= clean.calls.size(); ++k) {
    Call call = clean.calls[k - 1];
    if (call == Call::kClose) ++closes;
    for (Fault fault : kFaults) {
      SCOPED_TRACE(::testing::Message()
                   << "call " << k << " (" << name_of(call) << "): " << name_of(fault));
      Outcome run = tool.run({k, fault});
      std::string file = tool.file();
      EXPECT_EQ(run.err, "");
      bool absorbed = fault == Fault::kInterrupt || fault == Fault::kWouldBlock ||
                      fault == Fault::kShort || (fault == Fault::kCrash && call == Call::kAllocate);
      if (call == Call::kLock && fault == Fault::kWouldBlock) {
        // The lock would have to wait: another load holds the file.
        EXPECT_EQ(run.status, 5);
        EXPECT_EQ(run.out, "ZCF file in use: " + zcf_name + "\r\n");
        EXPECT_EQ(file, f.zcf);
        continue;
      }
      if (fault == Fault::kCrash && run.status == zcf::os::kCrashStatus) {
        bool old = holds_old_records(file, f);
        EXPECT_TRUE(old || holds_whole_new_cities(file, clean_file, from) ||
                    (f.end_record_at == std::string::npos && file.starts_with(f.zcf.substr(0, 18))))
            << "a torn file";
        if (old) {
          // The file can simply be loaded again: that gives what a clean load gives.
          Outcome again = tool.run_on_current_file({});
          EXPECT_EQ(again.status, clean.status);
          EXPECT_EQ(tool.file(), clean_file) << "loaded again after the crash";
        }
        continue;
      }
      if (absorbed || (call == Call::kClose && closes == 2)) {
        // Absorbed by the layer; the text's close, which can lose nothing, changes nothing.
        EXPECT_EQ(run.status, clean.status);
        EXPECT_EQ(run.out, clean.out);
        EXPECT_EQ(file, clean_file);
        continue;
      }
      uint16_t code = code_of(fault);
      if (call == Call::kOpen || call == Call::kSize) {  // both part of the open
        EXPECT_EQ(run.status, code);
        EXPECT_TRUE(run.out == "ZCF file not found: " + zcf_name + "\r\n" ||
                    run.out.starts_with("file not found: "))
            << run.out;
        EXPECT_EQ(file, f.zcf);
        continue;
      }
      if (call == Call::kAllocate) code = 8;
      expect_lines_then_report(run, clean.out, code);
      if (const char* at = location_of(call, closes == 1)) {
        EXPECT_NE(run.out.find(std::string("at ") + at + "."), std::string::npos) << run.out;
      }
      EXPECT_TRUE(holds_old_records(file, f) || holds_whole_new_cities(file, clean_file, from) ||
                  file == f.zcf)
          << "a torn file";
    }
  }
}

TEST(EveryCallFailedInTurn, Load) {
  const std::string with_end = zcf_to_extend();
  const size_t end_at = with_end.size() - 6;
  // Stale records behind the end record, which the load must never show.
  const std::string stale = with_end + city_record(900, City().text(0, "stale"));
  // A file an earlier load extended behind an empty note: no end record to keep in place.
  const std::string no_end =
      zcf_after_cut() + city_record(481, City().text(0, "Tromso")) + raw_header(kKindNote, 2, 6, 7);
  const LoadFixture fixtures[] = {
      {"text from a file", with_end, city_lines(1, 6), false, end_at},
      {"text through a pipe", with_end, city_lines(1, 4), true, end_at},
      {"records behind the end record, import ended by a blank line", stale,
       city_lines(1, 2) + "\r\n" + city_lines(3, 2), false, end_at},
      {"no end record", no_end, city_lines(1, 3), false, std::string::npos},
      {"empty text", with_end, "", false, end_at},
  };
  for (const LoadFixture& f : fixtures) check_every_call(f);
}

// The scan writes the header record's field back only when it is not zero already: a file
// whose field is zero gets no write from a load of nothing. A failed write of the field ends
// the load with its report before anything is cut.
TEST(ScanWrites, TheHeaderFieldOnlyWhenNotZeroAndItsFailureIsReported) {
  std::string zero_field = zcf_to_extend();
  zero_field.replace(18, 4, std::string(4, '\0'));
  const LoadFixture fixtures[] = {
      {"the field set", zcf_to_extend(), "", false, zero_field.size() - 6},
      {"the field zero", zero_field, "", false, zero_field.size() - 6},
  };
  for (const LoadFixture& f : fixtures) {
    SCOPED_TRACE(f.what);
    LoadRun tool(f);
    const Outcome clean = tool.run({});
    EXPECT_EQ(clean.status, 0);
    auto write = std::find(clean.calls.begin(), clean.calls.end(), Call::kWriteAt);
    const bool field_set = f.zcf != zero_field;
    EXPECT_EQ(std::count(clean.calls.begin(), clean.calls.end(), Call::kWriteAt),
              field_set ? 1 : 0);
    if (write == clean.calls.end()) continue;
    const Outcome failed =
        tool.run({static_cast<size_t>(write - clean.calls.begin()) + 1, Fault::kIo});
    EXPECT_EQ(failed.status, 162);
    EXPECT_EQ(failed.out, report(162, "0001:0006"));
    EXPECT_EQ(tool.file(), f.zcf) << "nothing cut";
  }
}

// A failed write of the field ends the scan with the write's failure, even where the walk
// would have failed later (here at a note record that the file's end cuts short).
TEST(ScanWrites, AFailedWriteOfTheFieldIsTheFailureReported) {
  std::string cut_short = zcf_to_extend();
  cut_short.resize(cut_short.size() - 6 - 3);  // no end record, the note's last 3 bytes gone
  const LoadFixture f = {"a note cut short", cut_short, "", false, std::string::npos};
  LoadRun tool(f);
  const Outcome clean = tool.run({});
  EXPECT_EQ(clean.status, 100) << "the walk fails at the note";
  auto write = std::find(clean.calls.begin(), clean.calls.end(), Call::kWriteAt);
  ASSERT_NE(write, clean.calls.end());
  const Outcome failed =
      tool.run({static_cast<size_t>(write - clean.calls.begin()) + 1, Fault::kIo});
  EXPECT_EQ(failed.status, 162);
  EXPECT_EQ(failed.out, report(162, "0001:0006"));
  EXPECT_EQ(tool.file(), cut_short) << "nothing cut";
}

size_t g_reads = 0;

// A load commits while a dump reads its file, between two of the dump's reads, at each of
// them in turn: the dump sees one state of the file. Before its note walk has met the end
// record, the commit makes the dump show the old records and every new city with its note;
// after that, exactly the old records. Never a short read, never a new city without its note.
// The dump opens the file before the load has written anything, or while it writes.
std::string g_commit_path;
const std::string* g_committed = nullptr;
size_t g_commit_at = 0;

Fault commit_at_read(Call call, size_t*) {
  if (call == Call::kReadAt && ++g_reads == g_commit_at) write_file(g_commit_path, *g_committed);
  return Fault::kNone;
}

TEST(DumpDuringALoad, SeesOneStateOfTheFile) {
  // More records than a read window holds, so that the city walk reads the end record's
  // place again after the note walk.
  std::string old_file = preamble() + header_record();
  for (int i = 1; i <= 12000; ++i) {
    old_file += city_record(static_cast<uint16_t>(i), City().text(0, "Bergen").note(int16_t(i)));
    old_file += note_record(static_cast<uint16_t>(i), "note " + std::to_string(i));
  }
  old_file += end_record();
  const size_t end_at = old_file.size() - 6;
  const std::string committed = loaded_cleanly(old_file, city_lines(1, 300));
  // The file just before that load's commit: the end record's header still in its place, the
  // new records behind it.
  std::string before_commit = committed;
  before_commit.replace(end_at, 6, end_record());

  TempFile zcf;
  zcf::os::MemoryFile out;
  const std::string path = zcf.path();
  auto dump = [&](size_t commit_at) {
    g_commit_path = path;
    g_committed = &committed;
    g_commit_at = commit_at;
    g_reads = 0;
    out.assign("");
    const char* argv[] = {"zcfdump", path.c_str(), nullptr};
    zcf::os::set_fault_hook(commit_at_read);
    int status = dump::run(2, argv, out.file());
    zcf::os::set_fault_hook(nullptr);
    return status;
  };
  zcf.write(old_file);
  ASSERT_EQ(dump(0), 0);
  const std::string old_out = std::string(out.bytes());
  zcf.write(committed);
  ASSERT_EQ(dump(0), 0);
  const std::string new_out = std::string(out.bytes());

  const std::pair<const char*, const std::string*> opened[] = {
      {"opened before the load wrote", &old_file}, {"opened while the load wrote", &before_commit}};
  for (const auto& [what, at_open] : opened) {
    SCOPED_TRACE(what);
    zcf.write(*at_open);
    ASSERT_EQ(dump(0), 0);
    const size_t reads = g_reads;
    bool old_seen = false;
    for (size_t k = 1; k <= reads; ++k) {
      SCOPED_TRACE(::testing::Message() << "committed before read " << k << " of " << reads);
      zcf.write(*at_open);
      EXPECT_EQ(dump(k), 0);
      std::string shown = std::string(out.bytes());
      bool old_records = shown == old_out;
      EXPECT_TRUE(old_records || shown == new_out) << shown.substr(0, 200);
      EXPECT_TRUE(k != 1 || !old_records) << "a commit before the first read shows the new cities";
      EXPECT_TRUE(!old_seen || old_records) << "the new cities after the old records alone";
      old_seen = old_seen || old_records;
    }
    EXPECT_TRUE(old_seen) << "a commit after the note walk shows the old records";
  }
}

// A stop request heard during the commit, where nothing tests it, ends the load with 255 and
// no report, standard output a file or a pipe: the commit is finished and the file holds
// every city.
Call g_stop_at_call = Call::kOpen;
size_t g_stop_at_count = 0;
size_t g_calls_seen = 0;

Fault stop_at_call(Call call, size_t*) {
  if (call == g_stop_at_call && ++g_calls_seen == g_stop_at_count) zcf::os::request_stop();
  return Fault::kNone;
}

TEST(StopDuringTheCommit, Gives255AndTheFileCommitted) {
  const std::string text = city_lines(1, 6);
  const std::string clean = loaded_cleanly(zcf_to_extend(), text);
  struct Case {
    const char* what;
    Call call;
    size_t count;
  };
  const Case cases[] = {
      {"the cut", Call::kTruncate, 1},
      {"the first sync", Call::kSync, 1},
      {"the header's first write", Call::kWriteAt, 2},
      {"the sync between the header's two writes", Call::kSync, 2},
      {"the kind's write", Call::kWriteAt, 4},
      {"the last sync", Call::kSync, 3},
      {"the close", Call::kClose, 1},
  };
  for (bool to_pipe : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << c.what
                   << (to_pipe ? ", standard output a pipe" : ", standard output a file"));
      TempFile zcf(zcf_to_extend());
      TempFile csv(text);
      zcf::os::MemoryFile out;
      LayerPipe pipe;
      int status;
      {
        g_stop_at_call = c.call;
        g_stop_at_count = c.count;
        g_calls_seen = 0;
        const char* argv[] = {"zcfload", zcf.path().c_str(), csv.path().c_str(), nullptr};
        zcf::os::set_fault_hook(stop_at_call);
        status = load::run(3, argv, to_pipe ? pipe.write_end() : out.file());
        zcf::os::set_fault_hook(nullptr);
        zcf::os::clear_stop_request();
      }
      pipe.close_write_end();
      EXPECT_EQ(status, 255);
      EXPECT_EQ(to_pipe ? pipe.read_bytes() : std::string(out.bytes()), progress_lines(1, 6));
      EXPECT_EQ(zcf.read(), clean);
    }
  }
}

void check_every_dump_call(const char* what, const std::string& bytes) {
  SCOPED_TRACE(what);
  TempFile zcf(bytes);
  const std::string path = zcf.path();
  auto dump = [&](zcf::os::File out) {
    const char* argv[] = {"zcfdump", path.c_str(), nullptr};
    return dump::run(2, argv, out);
  };
  const Outcome clean = run_child({}, dump);
  ASSERT_EQ(clean.status, 0);
  ASSERT_FALSE(clean.out.empty());
  size_t closes = 0;
  for (size_t k = 1; k <= clean.calls.size(); ++k) {
    Call call = clean.calls[k - 1];
    if (call == Call::kClose) ++closes;
    for (Fault fault :
         {Fault::kIo, Fault::kNoSpace, Fault::kInterrupt, Fault::kWouldBlock, Fault::kShort}) {
      SCOPED_TRACE(::testing::Message()
                   << "call " << k << " (" << name_of(call) << "): " << name_of(fault));
      Outcome run = run_child({k, fault}, dump);
      EXPECT_EQ(run.err, "");
      if (fault == Fault::kInterrupt || fault == Fault::kWouldBlock || fault == Fault::kShort) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, clean.out);
      } else if (call == Call::kOpen || call == Call::kSize) {
        EXPECT_EQ(run.status, code_of(fault));
        EXPECT_EQ(run.out, "ZCF file not found: " + path + "\r\n");
      } else {
        expect_lines_then_report(run, clean.out, call == Call::kAllocate ? 8 : code_of(fault));
        if (const char* at = location_of(call, closes == 1)) {
          EXPECT_NE(run.out.find(std::string("at ") + at + "."), std::string::npos) << run.out;
        }
      }
      EXPECT_EQ(zcf.read(), bytes) << "the dump never changes its file";
    }
  }
}

TEST(EveryCallFailedInTurn, Dump) {
  check_every_dump_call("a loaded file", loaded_cleanly(zcf_to_extend(), city_lines(1, 6)));
  // Notes far behind their cities, one deleted and one missing.
  std::string notes_far_apart = zcf_file(
      {city_record(1, City().text(0, "A").note(2)), city_record(2, City().text(0, "B").note(3)),
       city_record(3, City().text(0, "C").note(4)), city_record(4, City().text(0, "D")),
       note_record(3, "three"), note_record(2, "two"), note_record(4, "four, deleted", kDeleted),
       end_record()});
  check_every_dump_call("notes far behind their cities", notes_far_apart);
}

}  // namespace
