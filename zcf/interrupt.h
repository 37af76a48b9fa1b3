// Signals that ask the tool to stop (Ctrl-C, SIGTERM, SIGHUP) only raise a flag: the tool
// stops at its next safe point, so no record is ever torn. The handlers do not restart
// system calls, so a read blocked on a terminal or a pipe returns to the code that checks.
#pragma once

namespace zcf {

// Installs the stop handlers and ignores SIGPIPE (a closed pipe is a failed write) and
// SIGXFSZ (a file size limit is a failed write). Call before any file is opened.
void install_signal_handlers();

bool stop_requested();

// For tests and fuzz targets that run the tools in-process.
void clear_stop_request();

}  // namespace zcf
