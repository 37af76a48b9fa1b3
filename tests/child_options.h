// How a test asks for a tool's child process to be set up: where its standard output goes, a
// file size limit, another user, a signal ignored from the start. One set of settings for
// both systems, so that a test names each setting on both; tests/child_process.h and
// tests/process_win32.h apply them, and on Windows a child asked for one that only POSIX has
// is not started (Child::setup_failure() says why).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zcftest {

// kFile: a file that nobody has to read while the tool runs (ChildOptions::stdout_file).
// kNonBlockingPipe: a pipe whose writing end is non-blocking, as some process managers give.
// kOverlappedPipe: on Windows a pipe whose writing end was made for overlapped calls
// (FILE_FLAG_OVERLAPPED), as some parents make theirs; elsewhere a pipe as kPipe.
enum class StdoutTo {
  kPipe,
  kDevFull,
  kBrokenPipe,
  kClosed,
  kFile,
  kNonBlockingPipe,
  kOverlappedPipe
};

struct ChildOptions {
  StdoutTo stdout_to = StdoutTo::kPipe;
  std::string stdout_file;
  std::optional<uint64_t> file_size_limit;
  std::optional<uint64_t> open_files_limit;  // the highest descriptor number + 1
  std::optional<unsigned> user;              // also its group: the same number
  std::optional<int> ignored_signal;         // ignored when the tool starts, as under nohup
  // Windows only: started with Ctrl-C turned off, as `start /b` starts a program.
  bool ctrl_c_off = false;
};

inline ChildOptions stdout_to(StdoutTo to) {
  ChildOptions options;
  options.stdout_to = to;
  return options;
}

inline ChildOptions stdout_to_file(const std::string& path) {
  ChildOptions options;
  options.stdout_to = StdoutTo::kFile;
  options.stdout_file = path;
  return options;
}

inline ChildOptions file_size_limit(uint64_t bytes) {
  ChildOptions options;
  options.file_size_limit = bytes;
  return options;
}

inline ChildOptions open_files_limit(uint64_t files, StdoutTo to) {
  ChildOptions options;
  options.open_files_limit = files;
  options.stdout_to = to;
  return options;
}

inline ChildOptions as_user(std::optional<unsigned> user) {
  ChildOptions options;
  options.user = user;
  return options;
}

}  // namespace zcftest
