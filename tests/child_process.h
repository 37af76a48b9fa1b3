// Runs a built tool as a child process set up the way a fault needs: standard output to a
// pipe, to /dev/full, to a pipe nobody reads, or closed; a file size limit; another user.
// The set-up happens between fork and exec, so the tool meets the fault from its first
// instruction. Unlike run_tool, the test can meet the tool half-way: read part of its
// output, see where it is blocked, signal it, and only then collect the rest.
//
//   Child tool(ZCFLOAD_PATH, {zcf.path(), fifo}, {});
//   ... write lines into the FIFO, tool.wait_until_blocked_in("pipe_read") ...
//   ::kill(tool.pid(), SIGINT);
//   ToolRun run = tool.finish();
#pragma once

#ifdef _WIN32
// Child and its options on Windows, where no setting is made between fork and exec.
#include "tests/process_win32.h"
#else

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/child_options.h"
#include "tests/run_tool.h"
#include "tests/temp_files.h"
#include "tests/zcf_builder.h"

namespace zcftest {

class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args,
        const ChildOptions& options = {}) {
    int out[2] = {-1, -1}, err[2], failed[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
        ::pipe2(failed, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // Only async-signal-safe calls from here to exec.
      ::signal(SIGPIPE, SIG_DFL);  // the tool must ignore it by itself
      ::signal(SIGXFSZ, SIG_DFL);
      for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
      int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      ::dup2(in, 0);
      ::dup2(err[1], 2);
      switch (options.stdout_to) {
        case StdoutTo::kPipe:
        case StdoutTo::kOverlappedPipe:
        case StdoutTo::kBrokenPipe:
          ::dup2(out[1], 1);
          break;
        case StdoutTo::kNonBlockingPipe:
          ::dup2(out[1], 1);
          ::fcntl(1, F_SETFL, ::fcntl(1, F_GETFL) | O_NONBLOCK);
          break;
        case StdoutTo::kDevFull: {
          int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
          if (full < 0) child_fails(failed[1], "open /dev/full");
          ::dup2(full, 1);
          break;
        }
        case StdoutTo::kClosed:
          ::close(1);
          break;
        case StdoutTo::kFile: {
          int file =
              ::open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          if (file < 0) child_fails(failed[1], "open the output file");
          ::dup2(file, 1);
          break;
        }
      }
      if (options.ignored_signal) ::signal(*options.ignored_signal, SIG_IGN);
      if (options.file_size_limit) {
        auto bytes = static_cast<rlim_t>(*options.file_size_limit);
        rlimit limit{bytes, bytes};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) child_fails(failed[1], "setrlimit");
      }
      if (options.open_files_limit) {
        // The limit is for the tool's own descriptors: none that the test's runner left open
        // passes to it.
        ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
        auto files = static_cast<rlim_t>(*options.open_files_limit);
        rlimit limit{files, files};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) child_fails(failed[1], "setrlimit");
      }
      if (options.user) {
        gid_t group = static_cast<gid_t>(*options.user);
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 ||
            ::setuid(static_cast<uid_t>(*options.user)) != 0)
          child_fails(failed[1], "change of user");
      }
      ::execv(program.c_str(), argv.data());
      child_fails(failed[1], "exec");
    }
    ::close(out[1]);
    ::close(err[1]);
    ::close(failed[1]);
    out_ = out[0];
    err_ = err[0];
    if (options.stdout_to == StdoutTo::kFile) {
      stdout_file_ = options.stdout_file;
      ::close(out_);  // the pipe is not the tool's output
      out_ = -1;
    }
    if (options.stdout_to == StdoutTo::kBrokenPipe) {
      // Closed before the tool can write: its first write meets a pipe without a reader.
      ::close(out_);
      out_ = -1;
    }
    char why[128];
    ssize_t n;
    while ((n = ::read(failed[0], why, sizeof why)) < 0 && errno == EINTR) {
    }
    ::close(failed[0]);
    if (n > 0) setup_failure_.assign(why, static_cast<size_t>(n));
  }

  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      int status;
      ::waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Empty when the set-up in the child worked and the tool runs; else what failed.
  const std::string& setup_failure() const { return setup_failure_; }

  // Reads standard output until at least n bytes have come in all (or it closes). The tool
  // has then written at least that much; what it writes next waits in the pipe.
  const std::string& read_at_least(size_t n) {
    while (out_ >= 0 && out_text_.size() < n) read_into(out_, &out_text_);
    return out_text_;
  }

  // Waits until the tool sleeps in the kernel waiting on a file: in poll, or in a pipe's read
  // or write (from /proc/PID/wchan). False when it never gets there; tests first make sure
  // the kernel tells at all (kernel_shows_wait_channels).
  bool wait_until_waiting(std::chrono::seconds timeout = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      std::string now = wait_channel(pid_);
      for (const char* wait : {"poll", "pipe_read", "pipe_write", "select"}) {
        if (now.find(wait) != std::string::npos) return true;
      }
      timespec pause{0, 1000000};  // a poll of the tool's state, not a guess at timing
      ::nanosleep(&pause, nullptr);
    }
    return false;
  }

  // Where process `pid` sleeps in the kernel; "0" or empty when it runs, or when the kernel
  // does not say.
  static std::string wait_channel(pid_t pid) {
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string now;
    wchan >> now;
    return now;
  }

  // Waits until the tool has ended, without reading its output, so that a pipe it writes to
  // stays as full as it is. False when it still runs after `timeout`.
  bool ends_within(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reaped_) {
      pid_t r = ::waitpid(pid_, &wait_status_, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        break;
      }
      if (r < 0 && errno != EINTR) return false;
      if (std::chrono::steady_clock::now() > deadline) return false;
      timespec pause{0, 1000000};
      ::nanosleep(&pause, nullptr);
    }
    return true;
  }

  // Collects the rest of both outputs and how the tool ended.
  ToolRun finish(std::chrono::seconds timeout = std::chrono::seconds(120)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string err_text;
    while (out_ >= 0 || err_ >= 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        if (!reaped_) ::kill(pid_, SIGKILL);
        break;
      }
      pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      if (::poll(fds, 2, 1000) < 0 && errno != EINTR) break;
      if (fds[0].revents != 0) read_into(out_, &out_text_);
      if (fds[1].revents != 0) read_into(err_, &err_text);
    }
    ToolRun run;
    int status = wait_status_;
    while (!reaped_ && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.out = stdout_file_.empty() ? out_text_ : read_file(stdout_file_);
    run.err = err_text;
    return run;
  }

 private:
  [[noreturn]] static void child_fails(int fd, const char* what) {
    ssize_t ignored = ::write(fd, what, std::strlen(what));
    (void)ignored;
    ::_exit(127);
  }

  // One read; closes the descriptor at its end.
  static void read_into(int& fd, std::string* sink) {
    char buf[1 << 16];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      sink->append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      ::close(fd);
      fd = -1;
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool reaped_ = false;
  int wait_status_ = 0;  // as ends_within() reaped it
  std::string out_text_;
  std::string stdout_file_;
  std::string setup_failure_;
};

// Some kernels (and containers) hide where a process sleeps: /proc/PID/wchan then reads 0
// for a process that surely waits. Tests that sync on it skip there, saying why.
inline bool kernel_shows_wait_channels() {
  static const bool shown = [] {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[1]);
      char byte;
      ssize_t ignored = ::read(fds[0], &byte, 1);  // waits until the parent lets it go
      (void)ignored;
      ::_exit(0);
    }
    bool seen = false;
    for (int i = 0; i < 2000 && !seen; ++i) {
      std::string now = Child::wait_channel(pid);
      seen = !now.empty() && now != "0";
      timespec pause{0, 1000000};
      if (!seen) ::nanosleep(&pause, nullptr);
    }
    ::close(fds[1]);
    ::close(fds[0]);
    int status;
    ::waitpid(pid, &status, 0);
    return seen;
  }();
  return shown;
}

// Waits until another process (a load) holds the lock that every load takes on its ZCF file:
// the tool is then past its start, its stop handlers in place. False after 30 seconds.
inline bool wait_for_lock(const std::string& path) {
  for (int i = 0; i < 30000; ++i) {
    int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool held = ::flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(probe);
    if (held) return true;
    timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

inline constexpr const char* kWaitChannelsHidden =
    "the kernel does not show where a process waits (/proc/PID/wchan reads 0)";

}  // namespace zcftest
#endif  // _WIN32
