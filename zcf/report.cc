// How both tools start and end (zcf/report.h): the one place that turns a failure into
// the report and the exit status.
#include "zcf/report.h"

#include "zcf/buffer.h"
#include "zcf/os.h"

namespace zcf {

int check_start(Output& out, bool allocated, int argc, int arguments, std::string_view usage) {
  if (!out.allocated() || !allocated) return finish(out, no_memory());
  if (argc != arguments) return finish(out, out.write(usage));
  return -1;
}

int finish(Output& out, Failure failure) {
  Failure flushed = out.allocated() ? out.flush() : kNoFailure;
  if (!failure) failure = flushed;
  if (failure.code == kInterrupted) return kInterrupted;
  // A stop request heard where nothing tests it (the commit, the close, a write to a file
  // that never waits) still ends the run as a stop: one status for one stop, wherever
  // standard output goes.
  if (!failure) return os::stop_requested() ? kInterrupted : 0;
  char report[40];  // "Runtime error NNN at TTTT:OOOO." CR LF is 33 bytes
  size_t n = format_report(failure, report);
  size_t written;
  // When standard output itself failed the report cannot reach anyone; the status still does.
  (void)os::write_all(out.file(), report, n, &written, Target::kStdout);
  return failure.code;
}

int finish_with_line(Output& out, std::string_view what, std::string_view name, Failure failure) {
  if (failure.code == kInterrupted) return finish(out, failure);
  (void)out.write(what);
  (void)out.write(name);
  (void)out.write("\r\n");
  (void)out.flush();
  return failure.code;
}

}  // namespace zcf
