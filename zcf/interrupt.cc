/*
 * Turns stop signals into one flag that other code polls, so a signal's only direct effect is to
 * make a blocked call return early.
 */
#include "zcf/interrupt.h"

#include <csignal>

namespace zcf {
namespace {

// The type a handler may portably write while ordinary code reads it.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void on_stop_signal(int) {
  g_stop = 1;
}

}  // namespace

void install_signal_handlers() {
  struct sigaction stop = {};
  stop.sa_handler = on_stop_signal;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = 0;  // no SA_RESTART: blocked reads come back with EINTR
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

bool stop_requested() {
  return g_stop != 0;
}

void clear_stop_request() {
  g_stop = 0;
}

}  // namespace zcf
