/*
 * Wraps the POSIX file calls so that callers get a Failure value and a byte count instead of
 * errno. The full-transfer loops keep a count, `done`, that moves the buffer pointer on, and the
 * file offset where there is one, and they hand it back on success and failure alike. A call cut
 * short by a signal is repeated, or, where waiting may be abandoned, ends with kInterrupted once
 * the stop flag of zcf/interrupt.h is up.
 */
#include "zcf/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "zcf/interrupt.h"

namespace zcf {
namespace {

// EINTR: retry, unless the call may be abandoned and a stop was asked for.
bool give_up_on_eintr(bool interruptible) {
  return interruptible && stop_requested();
}

}  // namespace

Failure open_existing(const char* path, bool writable, Target target, int* fd, uint64_t* size) {
  // A ZCF file is read at positions, so it must be a regular file; O_NONBLOCK keeps a FIFO
  // given in its place from blocking the open (it is refused below).
  bool positional = target == Target::kZcfFile;
  int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | (positional ? O_NONBLOCK : 0);
  int f;
  // Opening a FIFO blocks until its writer comes; a stop request may end the wait.
  do {
    f = ::open(path, flags);
  } while (f < 0 && errno == EINTR && !stop_requested());
  // The loop ends with EINTR only after a stop request, so errno alone tells an interrupt from a
  // failed open.
  if (f < 0 && errno == EINTR) return fail(kInterrupted, target, Op::kOpen);
  if (f < 0) return fail(code_for_open_errno(errno, path), target, Op::kOpen);
  struct stat st;
  if (fstat(f, &st) != 0) {
    // Built before the close, which may overwrite errno.
    Failure failure = fail(code_for_errno(errno), target, Op::kSize);
    ::close(f);
    return failure;
  }
  // A folder opens for reading without error, so it has to be refused here. A pipe or terminal
  // given as a text file passes, with size 0.
  if (S_ISDIR(st.st_mode) || (positional && !S_ISREG(st.st_mode))) {
    ::close(f);
    return fail(kAccessDenied, target, Op::kOpen);
  }
  *fd = f;
  *size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  return kNoFailure;
}

Failure pread_full(int fd, void* buf, size_t n, uint64_t pos, size_t* got, Target target, Op op) {
  auto* p = static_cast<uint8_t*>(buf);
  size_t done = 0;
  // With n = 10 and a first read of 4 bytes, the next call asks for 6 bytes at pos + 4.
  while (done < n) {
    ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(pos + done));
    if (r < 0) {
      if (errno == EINTR && !give_up_on_eintr(true)) continue;
      *got = done;
      return errno == EINTR ? fail(kInterrupted, target, op)
                            : fail(code_for_errno(errno), target, op);
    }
    // The end of the file is no failure here: the caller must compare *got with n.
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  *got = done;
  return kNoFailure;
}

// Returns after the first successful read, however short, so n must be above 0: a read of 0 bytes
// would look like the end of the file.
Failure read_some(int fd, void* buf, size_t n, size_t* got, Target target, bool interruptible) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r >= 0) {
      *got = static_cast<size_t>(r);
      return kNoFailure;
    }
    *got = 0;
    if (errno == EINTR) {
      if (give_up_on_eintr(interruptible)) return fail(kInterrupted, target, Op::kReadText);
      continue;
    }
    return fail(code_for_errno(errno), target, Op::kReadText);
  }
}

Failure pwrite_all(int fd, const void* buf, size_t n, uint64_t pos, size_t* written,
                   Target target) {
  const auto* p = static_cast<const uint8_t*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd, p + done, n - done, static_cast<off_t>(pos + done));
    if (r < 0) {
      if (errno == EINTR) continue;  // a record in progress is always finished
      *written = done;
      return fail(code_for_errno(errno), target, Op::kWrite);
    }
    // Without this exit a write that stores nothing would leave `done` unchanged and the loop
    // would never end.
    if (r == 0) {
      *written = done;
      return fail(kShortWrite, target, Op::kWrite);
    }
    done += static_cast<size_t>(r);
  }
  *written = done;
  return kNoFailure;
}

Failure write_all(int fd, const void* buf, size_t n, size_t* written, Target target,
                  bool interruptible) {
  const auto* p = static_cast<const uint8_t*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::write(fd, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) {
        // The first `done` bytes are already written, so their count goes back with the interrupt.
        if (give_up_on_eintr(interruptible)) {
          *written = done;
          return fail(kInterrupted, target, Op::kWrite);
        }
        continue;
      }
      *written = done;
      return fail(code_for_errno(errno), target, Op::kWrite);
    }
    if (r == 0) {
      *written = done;
      return fail(kShortWrite, target, Op::kWrite);
    }
    done += static_cast<size_t>(r);
  }
  *written = done;
  return kNoFailure;
}

Failure truncate_at(int fd, uint64_t size, Target target) {
  // Repeating the call is harmless, since it sets the same size again.
  while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return fail(code_for_errno(errno), target, Op::kTruncate);
  }
  return kNoFailure;
}

Failure sync_file(int fd, Target target) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return fail(code_for_errno(errno), target, Op::kSync);
  }
  return kNoFailure;
}

Failure check_open(int out_fd) {
  // Reading the descriptor's flags fails on a closed descriptor and writes nothing to an open one.
  if (::fcntl(out_fd, F_GETFD) < 0) return fail(kNotOpen, Target::kStdout, Op::kCheck);
  return kNoFailure;
}

}  // namespace zcf
