// What the Windows test run leaves out, and why: tests built on what only POSIX systems have.
// Each is one skipped test here, so that the run's summary names it. The behaviour they test
// on Windows is tested there in its own terms by tools_win32_test.cc (one load at a time,
// closed standard output, a pipe without reader, Ctrl-C) and by the injector.
#include <gtest/gtest.h>

namespace {

TEST(PosixOnly, FaultTests) {
  GTEST_SKIP() << "fault_test.cc: a file size limit (setrlimit), /dev/full, a change of user "
                  "(setgroups, setuid), FIFOs and /proc, set up between fork and exec";
}

TEST(PosixOnly, InterruptTests) {
  GTEST_SKIP() << "interrupt_test.cc: SIGINT, SIGTERM and SIGHUP, FIFOs, /dev/zero and the "
                  "wait channels of /proc; Windows has CtrlC.* in tools_win32_test.cc";
}

TEST(PosixOnly, LoadSafetyTests) {
  GTEST_SKIP() << "load_safety_test.cc: flock, kill -9 (SIGKILL) at any moment, the blocks of "
                  "stat, and O_NONBLOCK standard output";
}

}  // namespace
