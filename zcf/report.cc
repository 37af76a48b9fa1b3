// How both tools start and end (zcf/report.h): the one place that turns a failure into
// the report and the exit status. The report line is written out by hand: it must not
// allocate, since a failure to have memory is reported this way too.
#include "zcf/report.h"

#include "zcf/buffer.h"
#include "zcf/os.h"

namespace zcf {

namespace {

char* put_hex4(char* p, uint16_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) *p++ = kDigits[(v >> shift) & 0xF];
  return p;
}

char* put_text(char* p, std::string_view s) {
  for (char c : s) *p++ = c;
  return p;
}

}  // namespace

size_t format_report(const Failure& failure, char* out) {
  char* p = put_text(out, "Runtime error ");
  uint16_t code = failure.code % 1000;
  *p++ = static_cast<char>('0' + code / 100);
  *p++ = static_cast<char>('0' + code / 10 % 10);
  *p++ = static_cast<char>('0' + code % 10);
  p = put_text(p, " at ");
  p = put_hex4(p, static_cast<uint16_t>(failure.target));
  *p++ = ':';
  p = put_hex4(p, static_cast<uint16_t>(failure.op));
  p = put_text(p, ".\r\n");
  return static_cast<size_t>(p - out);
}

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
