// How both tools start and end: at the start, their buffers and arguments checked; at the end,
// standard output written out, then the failure report when there is one, and the exit
// status.
#pragma once

#include <cstddef>
#include <string_view>

#include "zcf/failure.h"
#include "zcf/output.h"

namespace zcf {

// Writes "Runtime error NNN at TTTT:OOOO." and CR LF into `out` (at least 33 bytes) and
// returns its length.
size_t format_report(const Failure& failure, char* out);

// The checks at a run's start, once every buffer is taken (`out`'s and, `allocated`, the
// tool's) and before anything is opened: a buffer missing ends the run with code 8, and a
// count of arguments other than `arguments` with the usage text. Returns the exit status of
// a run that ends here, or -1 when the run goes on.
int check_start(Output& out, bool allocated, int argc, int arguments, std::string_view usage);

// Ends a run that stopped with `failure` (or none): writes out what is buffered, then
// "Runtime error NNN at TTTT:OOOO." for a failure other than a stop request. Returns the exit
// status: 0, the failure's code, or 255 for a stop request (which never has a report, even
// when it came during this last write). A run without failure that heard a stop request at
// any moment ends with 255 too.
int finish(Output& out, Failure failure);

// Ends a run with one line of its own instead of a report (a file that cannot be opened, or
// one in use): `what`, the name as given, a line end; the exit status is the failure's code.
int finish_with_line(Output& out, std::string_view what, std::string_view name, Failure failure);

}  // namespace zcf
