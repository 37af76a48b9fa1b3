// zcf_timed: runs one command once and prints its wall time and peak resident memory.
//
//   zcf_timed [-o OUT] -- COMMAND [ARGS...]
//
// The command's standard output goes to OUT (default /dev/null). Prints one line:
// "<seconds> <peak RSS in KiB> <exit status>", the exit status being 128 + n when signal n
// ended the command. The time is taken around fork and wait, so every command timed this way
// pays the same start-up cost, and the memory is the kernel's ru_maxrss for the child, the
// figure /usr/bin/time reports as %M. Shell timing would add milliseconds of its own, which
// is more than a small input takes to dump.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
  const char* out = "/dev/null";
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "-o") == 0) {
    out = argv[i + 1];
    i += 2;
  }
  if (i < argc && std::strcmp(argv[i], "--") == 0) ++i;
  if (i >= argc) {
    std::fprintf(stderr, "usage: zcf_timed [-o OUT] -- COMMAND [ARGS...]\n");
    return 2;
  }
  int out_fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out_fd < 0) {
    std::perror(out);
    return 2;
  }

  timespec start{};
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    dup2(out_fd, STDOUT_FILENO);
    execvp(argv[i], argv + i);
    std::perror(argv[i]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("wait4");
      return 2;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &end);

  double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                   static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%.6f %ld %d\n", seconds, usage.ru_maxrss, exit_status);
  return 0;
}
