// The operating-system layer on POSIX systems (Linux).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "zcf/os.h"
#include "zcf/os_fault.h"
#include "zcf/os_system.h"

namespace zcf::os {

// Positions past 2 GiB on 32-bit systems too: the build asks for 64-bit file offsets.
static_assert(sizeof(off_t) >= 8, "off_t must hold 64 bits (_FILE_OFFSET_BITS=64)");

namespace {

volatile sig_atomic_t g_stop = 0;
// The self-pipe: a stop handler writes a byte, and every wait polls the read end with the file
// it waits on, so a request that comes between a test of the flag and the wait still ends it.
int g_wake[2] = {-1, -1};
bool g_tick_handler = false;

// Runs one system call that moves up to n bytes, as the injector plans it.
template <typename Syscall>
ssize_t transfer(Call call, size_t n, Syscall syscall) {
  Plan plan = consult(call, &n);
  if (plan.error != 0) {
    errno = plan.error;
    return -1;
  }
  ssize_t r = syscall(n);
  // A simulated crash: the process ends right behind a write that moved only part of its bytes.
  if (plan.crash) crash();
  return r;
}

// Runs one system call that moves no bytes (it returns -1 and sets errno when it fails), as
// the injector plans it: the planned error instead of the call, or the end of the process
// right before it. Gives 0, or the call's error.
template <typename Syscall>
int attempt(Call call, Syscall syscall) {
  size_t none = 0;
  Plan plan = consult(call, &none);
  if (plan.error != 0) return plan.error;
  if (plan.crash) crash();
  return syscall() == -1 ? errno : 0;
}

// The layer's one retry loop for a call that moves no bytes: the call again while it was cut
// short or would have had to wait (retry()). Gives 0, or the error it failed with. The open
// and the wait (which hear a stop request between two tries, and the open pauses) and the
// lock (for which "would wait" is the answer) keep the same set with a step of their own; the
// transfers retry it in their byte loops.
template <typename Syscall>
int retried(Call call, Syscall syscall) {
  int err;
  while ((err = attempt(call, syscall)) != 0 && retry(err)) {
  }
  return err;
}

// The pause between two opens of a file that another process holds a lease on.
constexpr int kOpenRetryMs = 10;

enum class Wait { kReady, kStopped, kFailed };

// Waits until fd is ready for `events` or a stop is requested. *err is set for kFailed.
Wait wait_for(int fd, short events, int* err) {
  for (;;) {
    if (g_stop) return Wait::kStopped;
    pollfd fds[2] = {{fd, events, 0}, {g_wake[0], POLLIN, 0}};
    // Not retried(): the EINTR may be the stop request itself, tested above before the wait
    // begins again.
    *err = attempt(Call::kWait, [&] { return ::poll(fds, 2, -1); });
    if (*err != 0 && retry(*err)) continue;
    if (*err != 0) return Wait::kFailed;
    if (fds[1].revents != 0 || g_stop) return Wait::kStopped;
    return Wait::kReady;  // readable, writable, or in error: the call itself tells which
  }
}

// A write to a pipe or terminal may block after its wait said it could go on (the pipe had
// room for part of it). A tick every 100 ms while it is under way cuts such a write short, so
// a stop request that came just before it is still heard within a fraction of a second.
class WriteTick {
 public:
  explicit WriteTick(bool needed) : armed_(needed && g_tick_handler) {
    if (armed_) set(100000);
  }
  ~WriteTick() {
    if (armed_) set(0);
  }
  WriteTick(const WriteTick&) = delete;
  WriteTick& operator=(const WriteTick&) = delete;

 private:
  static void set(suseconds_t usec) {
    itimerval tick{{0, usec}, {0, usec}};
    ::setitimer(ITIMER_REAL, &tick, nullptr);
  }
  bool armed_;
};

extern "C" void on_stop_signal(int) {
  int saved = errno;
  g_stop = 1;
  if (g_wake[1] >= 0) {
    char byte = 1;
    ssize_t ignored = ::write(g_wake[1], &byte, 1);  // a full pipe already wakes every wait
    (void)ignored;
  }
  errno = saved;
}

extern "C" void on_tick(int) {}

int fd_of(File file) {
  return static_cast<int>(file.handle);
}

}  // namespace

// The injector's errors as errno gives them; "would block" has two numbers on some systems.
const SystemErrors kSystemErrors = {EIO, ENOSPC, EINTR, EAGAIN, EWOULDBLOCK};

uint16_t code_for_system_error(SystemError err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return kAccessDenied;
    case ENOMEM:
      return kNotEnoughMemory;
    case EBADF:
      return kNotOpen;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EPIPE:
      return kShortWrite;
    case EROFS:
      return kWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kNotReady;
    default:
      return kGeneralFailure;
  }
}

// ENOENT is "path not found" when the folder part of the name is missing or not a folder.
uint16_t code_for_open_error(SystemError err, const char* path) {
  if (err != ENOENT) return code_for_system_error(err);
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return kFileNotFound;
  char folder[4096];
  size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
  if (n >= sizeof folder) return kPathNotFound;
  std::memcpy(folder, path, n);
  folder[n] = '\0';
  struct stat st;
  if (::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  return kFileNotFound;
}

namespace system {
namespace {

// Opens the name; a stop request ends the wait of an open that must wait (see below).
Failure open_name(const char* path, int flags, Target target, int* fd) {
  for (;;) {
    int err = attempt(Call::kOpen, [&] { return *fd = ::open(path, flags); });
    if (err == 0) return kNoFailure;
    if (!retry(err)) return fail(code_for_open_error(err, path), target, Op::kOpen);
    if (g_stop) return stopped(target, Op::kOpen);
    if (err == EINTR) continue;
    // Another process holds a lease on the file (a file server does): the open would have to
    // wait until the lease is broken. It waits as every wait does, hearing a stop request,
    // and tries again after a pause: at once it would spin.
    pollfd wake = {g_wake[0], POLLIN, 0};
    (void)::poll(&wake, 1, kOpenRetryMs);
    if (g_stop) return stopped(target, Op::kOpen);
  }
}

// Takes the ZCF file for this load alone. The lock does not wait: "would wait" (EWOULDBLOCK)
// is its answer, another load holds the file, so only EINTR is tried again.
Failure lock_for_one_load(int fd, Target target) {
  int err;
  while ((err = attempt(Call::kLock, [&] { return ::flock(fd, LOCK_EX | LOCK_NB); })) == EINTR) {
  }
  if (err == EWOULDBLOCK || err == EAGAIN) return fail(kAccessDenied, target, Op::kLock);
  if (err != 0) return fail(code_for_system_error(err), target, Op::kLock);
  return kNoFailure;
}

Failure status_of(int fd, Target target, struct stat* st) {
  int err = retried(Call::kSize, [&] { return ::fstat(fd, st); });
  if (err != 0) return fail(code_for_system_error(err), target, Op::kSize);
  return kNoFailure;
}

}  // namespace

Failure open_existing(const char* path, OpenMode mode, Target target, File* file, uint64_t* size) {
  bool update = mode == OpenMode::kUpdateRecords;
  // O_NONBLOCK: neither a FIFO (which would wait for its writer) nor a device may block the
  // open. The description is the tool's own, so the flag changes nothing for anyone else.
  int flags = (update ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = -1;
  Failure failure = open_name(path, flags, target, &fd);
  if (failure) return failure;
  // Taken before the size: what the scan sees is then what no other load changes.
  if (update) failure = lock_for_one_load(fd, target);
  struct stat st;
  if (!failure) failure = status_of(fd, target, &st);
  bool records = mode != OpenMode::kReadText;
  if (!failure && (S_ISDIR(st.st_mode) || (records && !S_ISREG(st.st_mode)))) {
    failure = fail(kAccessDenied, target, Op::kOpen);
  }
  if (failure) {
    ::close(fd);
    return failure;
  }
  *file = File{fd, !S_ISREG(st.st_mode)};
  *size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  return kNoFailure;
}

Failure file_size(File file, Target target, uint64_t* size) {
  struct stat st;
  Failure failure = status_of(fd_of(file), target, &st);
  if (failure) return failure;
  *size = static_cast<uint64_t>(st.st_size);
  return kNoFailure;
}

Failure close(File file, Target target) {
  if (file.handle == kNoHandle) return kNoFailure;
  int fd = fd_of(file);
  size_t none = 0;
  Plan plan = consult(Call::kClose, &none);
  if (plan.crash) crash();
  // The descriptor is gone after close whatever it says (EINTR included): never retried.
  int r = ::close(fd);
  int err = r != 0 ? errno : plan.error;
  if (err == 0 || retry(err)) return kNoFailure;
  return fail(code_for_system_error(err), target, Op::kClose);
}

Failure read_at(File file, void* buf, size_t n, uint64_t pos, size_t* got, Target target, Op op) {
  *got = 0;
  if (g_stop) return stopped(target, op);
  auto* p = static_cast<uint8_t*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t r = transfer(Call::kReadAt, n - done, [&](size_t count) {
      return ::pread(fd_of(file), p + done, count, static_cast<off_t>(pos + done));
    });
    if (r < 0) {
      if (retry(errno)) continue;
      *got = done;
      return fail(code_for_system_error(errno), target, op);
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  *got = done;
  return kNoFailure;
}

Failure read_some(File file, void* buf, size_t n, size_t* got, Target target, Op op) {
  *got = 0;
  for (;;) {
    if (g_stop) return stopped(target, op);
    // A FIFO reads as ended until its writer comes: only the wait tells the two apart.
    if (file.waits) {
      int err = 0;
      Wait w = wait_for(fd_of(file), POLLIN, &err);
      if (w == Wait::kStopped) return stopped(target, op);
      if (w == Wait::kFailed) return fail(code_for_system_error(err), target, op);
    }
    ssize_t r =
        transfer(Call::kReadSome, n, [&](size_t count) { return ::read(fd_of(file), buf, count); });
    if (r >= 0) {
      *got = static_cast<size_t>(r);
      return kNoFailure;
    }
    if (!retry(errno)) return fail(code_for_system_error(errno), target, op);
  }
}

Failure write_at(File file, const void* buf, size_t n, uint64_t pos, size_t* written,
                 Target target) {
  const auto* p = static_cast<const uint8_t*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t r = transfer(Call::kWriteAt, n - done, [&](size_t count) {
      return ::pwrite(fd_of(file), p + done, count, static_cast<off_t>(pos + done));
    });
    if (r < 0 && retry(errno)) continue;
    if (r <= 0) {
      *written = done;
      return fail(r == 0 ? uint16_t{kShortWrite} : code_for_system_error(errno), target,
                  Op::kWrite);
    }
    done += static_cast<size_t>(r);
  }
  *written = done;
  return kNoFailure;
}

Failure write_all(File file, const void* buf, size_t n, size_t* written, Target target) {
  const auto* p = static_cast<const uint8_t*>(buf);
  size_t done = 0;
  while (done < n) {
    // Once a stop is requested nothing waits any more: what goes without waiting still goes.
    if (file.waits && !g_stop) {
      int err = 0;
      if (wait_for(fd_of(file), POLLOUT, &err) == Wait::kFailed) {
        *written = done;
        return fail(code_for_system_error(err), target, Op::kWrite);
      }
    }
    ssize_t r;
    {
      WriteTick tick(file.waits);
      r = transfer(Call::kWriteAll, n - done,
                   [&](size_t count) { return ::write(fd_of(file), p + done, count); });
    }
    if (r > 0) {
      done += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && retry(errno)) {
      if (!g_stop) continue;
      *written = done;
      return stopped(target, Op::kWrite);  // nothing more goes without waiting
    }
    *written = done;
    return fail(r == 0 ? uint16_t{kShortWrite} : code_for_system_error(errno), target, Op::kWrite);
  }
  *written = done;
  if (file.waits && g_stop) return stopped(target, Op::kWrite);
  return kNoFailure;
}

void start_writeback(File file, uint64_t pos, uint64_t n) {
  // Only a hint: it changes nothing in the file. Linux starts writing the range out on the
  // spot and waits for nothing; the portable hint below also asks the system to drop the
  // pages, which it may first have to write out then and there.
#if defined(__linux__)
  (void)::sync_file_range(fd_of(file), static_cast<off_t>(pos), static_cast<off_t>(n),
                          SYNC_FILE_RANGE_WRITE);
#else
  // Saying that the bytes will not be read again makes the system start writing them out now
  // (it must, before it may drop them).
  (void)::posix_fadvise(fd_of(file), static_cast<off_t>(pos), static_cast<off_t>(n),
                        POSIX_FADV_DONTNEED);
#endif
}

Failure truncate(File file, uint64_t size, Target target) {
  int err =
      retried(Call::kTruncate, [&] { return ::ftruncate(fd_of(file), static_cast<off_t>(size)); });
  if (err != 0) return fail(code_for_system_error(err), target, Op::kTruncate);
  return kNoFailure;
}

Failure sync(File file, Target target) {
  int err = retried(Call::kSync, [&] { return ::fsync(fd_of(file)); });
  if (err != 0) return fail(code_for_system_error(err), target, Op::kSync);
  return kNoFailure;
}

}  // namespace system

namespace {

// A standard stream: its writes may wait unless it is a regular file.
File standard_file(int fd) {
  struct stat st;
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  return File{fd, !regular};
}

}  // namespace

File standard_output() {
  return standard_file(STDOUT_FILENO);
}

File standard_error() {
  return standard_file(STDERR_FILENO);
}

namespace system {

Failure check_open(File file, Target target) {
  if (::fcntl(fd_of(file), F_GETFD) < 0) return fail(kNotOpen, target, Op::kCheck);
  return kNoFailure;
}

void* allocate(size_t n, Use use) {
  size_t asked = n;
  int err = consult(Call::kAllocate, &asked).error;
  if (err != 0 && !retry(err)) return nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr size_t kHugePage = size_t{2} << 20;
  if (use == Use::kWhole && n >= kHugePage / 2 && n <= kHugePage) {
    // Aligned, so that the whole huge page is the buffer's; the advice is only a wish.
    void* p = std::aligned_alloc(kHugePage, kHugePage);
    if (p != nullptr) (void)::madvise(p, kHugePage, MADV_HUGEPAGE);
    return p;
  }
#else
  (void)use;
#endif
  return std::malloc(n);
}

void release(void* p) {
  std::free(p);
}

}  // namespace system

namespace {

// The self-pipe keeps clear of descriptors 0 to 2: taking the place of a closed standard
// output would hide that it is closed, and send the tool's messages into the pipe.
int above_standard_descriptors(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

}  // namespace

void install_stop_handlers() {
  if (g_wake[0] < 0 && ::pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) == 0) {
    g_wake[0] = above_standard_descriptors(g_wake[0]);
    g_wake[1] = above_standard_descriptors(g_wake[1]);
  }
  if (g_wake[0] < 0 || g_wake[1] < 0) {
    g_wake[0] = g_wake[1] = -1;  // waits then end through EINTR alone
  }
  struct sigaction stop = {};
  stop.sa_handler = on_stop_signal;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = 0;  // no SA_RESTART: a blocked call comes back to the code that checks
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before;
    // Ignored at the start (nohup, a background job): the user asked for that; it stays so.
    if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &stop, nullptr);
  }

  struct sigaction tick = {};
  tick.sa_handler = on_tick;
  sigemptyset(&tick.sa_mask);
  tick.sa_flags = 0;
  g_tick_handler = ::sigaction(SIGALRM, &tick, nullptr) == 0;

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);  // a closed pipe is a failed write
  ::sigaction(SIGXFSZ, &ignore, nullptr);  // a file size limit is a failed write
}

bool stop_requested() {
  return g_stop != 0;
}

void request_stop() {
  on_stop_signal(0);
}

void clear_stop_request() {
  g_stop = 0;
  if (g_wake[0] >= 0) {
    char drain[64];
    while (::read(g_wake[0], drain, sizeof drain) > 0) {
    }
  }
}

Arguments arguments(int argc, char** argv) {
  return Arguments{argc, argv};
}

}  // namespace zcf::os
