// Runs a built tool as a child process on Windows, as run_tool and Child do on POSIX systems:
// standard input is NUL; standard output goes to a pipe the test reads (also one in
// non-blocking mode, PIPE_NOWAIT), to a file, to a pipe whose reader has already gone, or
// nowhere (no handle at all); standard error to a pipe.
// Arguments are UTF-8 and reach the tool's wide command line quoted so that it splits them
// back as they were.
//
// The child shares the test's console, so that a Ctrl-C sent to the console (send_ctrl_c)
// reaches it as it reaches a tool run by hand.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/child_options.h"

namespace zcftest {

struct ToolRun {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or -1 when the tool had to be killed
  int signal = 0;   // 9 when it had to be killed (the POSIX SIGKILL), else 0
};

inline std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// One argument as the command line carries it: in quotes, a quote as \", and backslashes
// doubled where a quote follows them.
inline void append_quoted(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

// A handle closed at the end of its scope.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&& other) noexcept {
    reset();
    h_ = other.h_;
    other.h_ = nullptr;
    return *this;
  }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (*this) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// A pipe whose one end the child inherits.
struct ChildPipe {
  Handle ours;
  Handle theirs;
};

inline ChildPipe child_pipe(bool child_writes) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!::CreatePipe(&read, &write, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
  ChildPipe pipe;
  pipe.ours = Handle(child_writes ? read : write);
  pipe.theirs = Handle(child_writes ? write : read);
  ::SetHandleInformation(pipe.ours.get(), HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

// A pipe the child writes through a handle made for overlapped calls (FILE_FLAG_OVERLAPPED),
// as a parent that waits on its pipes makes it: a named pipe, the child's end its server.
inline ChildPipe overlapped_child_pipe() {
  static unsigned count = 0;
  std::wstring name = L"\\\\.\\pipe\\zcftest-overlapped-" +
                      std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++count);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  ChildPipe pipe;
  pipe.theirs =
      Handle(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                                PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, &inherit));
  if (!pipe.theirs) throw std::runtime_error("CreateNamedPipe failed");
  pipe.ours =
      Handle(::CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!pipe.ours) throw std::runtime_error("cannot open the overlapped pipe");
  return pipe;
}

// Reads the pipe until it ends, into *sink.
inline void drain(HANDLE pipe, std::string* sink) {
  char buf[1 << 16];
  DWORD n;
  while (::ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) sink->append(buf, n);
}

// The test's own answer to the console's Ctrl-C: none. A handler, since turning Ctrl-C off
// would be inherited by the tools.
inline BOOL WINAPI deaf_to_ctrl_c(DWORD event) {
  return event == CTRL_C_EVENT;
}

// Gives the test a console of its own, shared with every tool started after it. Under Wine a
// process started from a script has no console that can take a Ctrl-C, and the only Ctrl-C
// that Wine generates goes to all processes of one console.
inline bool have_console() {
  static const bool ready = [] {
    ::FreeConsole();
    return ::AllocConsole() != 0;
  }();
  return ready;
}

// Ctrl-C, as typed in the console that every tool started after have_console() shares.
inline bool send_ctrl_c() {
  // First in line among the test's handlers (the layer's may be installed too, by an
  // in-process test), so that the test goes on.
  return have_console() && ::SetConsoleCtrlHandler(deaf_to_ctrl_c, TRUE) &&
         ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
}

class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args,
        const ChildOptions& options = {}) {
    if (options.stdout_to == StdoutTo::kDevFull) {
      setup_failure_ = "no /dev/full on Windows";
      return;
    }
    if (options.ignored_signal) {
      setup_failure_ = "no signal to ignore at the start on Windows";
      return;
    }
    if (options.file_size_limit) {
      setup_failure_ = "no file size limit (setrlimit) on Windows";
      return;
    }
    if (options.open_files_limit) {
      setup_failure_ = "no limit of open files (setrlimit) on Windows";
      return;
    }
    if (options.user) {
      setup_failure_ = "no change of user between fork and exec on Windows";
      return;
    }
    std::wstring line;
    append_quoted(line, widen(program));
    for (const std::string& a : args) {
      line += L' ';
      append_quoted(line, widen(a));
    }

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle in(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr));
    ChildPipe err = child_pipe(true);
    ChildPipe out;
    Handle out_file;
    HANDLE child_out = nullptr;
    switch (options.stdout_to) {
      case StdoutTo::kPipe:
      case StdoutTo::kBrokenPipe:
        out = child_pipe(true);
        child_out = out.theirs.get();
        break;
      case StdoutTo::kOverlappedPipe:
        out = overlapped_child_pipe();
        child_out = out.theirs.get();
        break;
      case StdoutTo::kNonBlockingPipe: {
        out = child_pipe(true);
        child_out = out.theirs.get();
        DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
        if (!::SetNamedPipeHandleState(child_out, &mode, nullptr, nullptr)) {
          throw std::runtime_error("cannot make the pipe non-blocking");
        }
        break;
      }
      case StdoutTo::kFile:
        out_file = Handle(::CreateFileW(widen(options.stdout_file).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                        0, nullptr));
        if (!out_file) throw std::runtime_error("cannot create " + options.stdout_file);
        child_out = out_file.get();
        stdout_file_ = options.stdout_file;
        break;
      case StdoutTo::kClosed:
      case StdoutTo::kDevFull:
        break;
    }
    if (options.stdout_to == StdoutTo::kBrokenPipe) out.ours.reset();  // no reader, ever

    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in.get();
    si.hStdOutput = child_out;
    si.hStdError = err.theirs.get();
    PROCESS_INFORMATION pi = {};
    if (options.ctrl_c_off) ::SetConsoleCtrlHandler(nullptr, TRUE);
    // Under Wine on a loaded machine a start now and then fails with ERROR_INTERNAL_ERROR and
    // the same start right after succeeds: that is the emulation's, not the tool's, so it is
    // tried a few times.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
      if (attempt > 0) ::Sleep(50);
      started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &si, &pi) != 0;
      if (!started && ::GetLastError() != ERROR_INTERNAL_ERROR) break;
    }
    if (options.ctrl_c_off) ::SetConsoleCtrlHandler(nullptr, FALSE);
    if (!started) {
      throw std::runtime_error("cannot start " + program + ": error " +
                               std::to_string(::GetLastError()));
    }
    process_ = Handle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    pid_ = pi.dwProcessId;
    out_ = std::move(out.ours);
    err_ = std::move(err.ours);
    // Standard error is read as it comes (zcfcheck writes its own errors there), so that a tool
    // never waits for room in it.
    err_reader_ = std::thread(drain, err_.get(), &err_text_);
  }

  ~Child() {
    if (process_ && !reaped_) ::TerminateProcess(process_.get(), 9);
    if (err_reader_.joinable()) err_reader_.join();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  DWORD pid() const { return pid_; }
  HANDLE process() const { return process_.get(); }
  const std::string& setup_failure() const { return setup_failure_; }

  // Reads standard output until at least n bytes have come in all (or it closes). The tool
  // has then written at least that much; what it writes next waits in the pipe.
  const std::string& read_at_least(size_t n) {
    char buf[1 << 16];
    while (out_ && out_text_.size() < n) {
      DWORD got;
      if (!::ReadFile(out_.get(), buf, sizeof buf, &got, nullptr) || got == 0) {
        out_.reset();
        break;
      }
      out_text_.append(buf, got);
    }
    return out_text_;
  }

  // True when the tool ends within `time`, while nobody reads its standard output.
  bool ends_within(std::chrono::milliseconds time) const {
    return ::WaitForSingleObject(process_.get(), static_cast<DWORD>(time.count())) == WAIT_OBJECT_0;
  }

  // Collects the rest of both outputs and how the tool ended; a tool still running after
  // `timeout` is killed.
  ToolRun finish(std::chrono::seconds timeout = std::chrono::seconds(120)) {
    ToolRun run;
    if (!process_) return run;
    std::thread out_reader;
    if (out_) out_reader = std::thread(drain, out_.get(), &out_text_);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    if (::WaitForSingleObject(process_.get(), static_cast<DWORD>(ms)) != WAIT_OBJECT_0) {
      ::TerminateProcess(process_.get(), 9);
      ::WaitForSingleObject(process_.get(), INFINITE);
      run.signal = 9;
    }
    reaped_ = true;
    if (out_reader.joinable()) out_reader.join();
    if (err_reader_.joinable()) err_reader_.join();
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    if (run.signal == 0) run.status = static_cast<int>(code);
    run.out = out_text_;
    if (!stdout_file_.empty()) run.out = read_stdout_file();
    run.err = err_text_;
    return run;
  }

 private:
  std::string read_stdout_file() const {
    Handle f(::CreateFileW(widen(stdout_file_).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr));
    std::string text;
    if (f) drain(f.get(), &text);
    return text;
  }

  Handle process_;
  DWORD pid_ = 0;
  Handle out_;
  Handle err_;
  bool reaped_ = false;
  std::thread err_reader_;
  std::string out_text_;
  std::string err_text_;
  std::string stdout_file_;
  std::string setup_failure_;
};

inline ToolRun run_tool(const std::string& program, const std::vector<std::string>& args,
                        std::chrono::seconds timeout = std::chrono::seconds(60)) {
  Child tool(program, args);
  return tool.finish(timeout);
}

}  // namespace zcftest
