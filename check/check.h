// The check tool: what zcfload would do with a ZCF file and a city CSV text, and what it
// would find in the ZCF file alone, said before either file is touched. It opens both
// read-only and predicts with the load's and the dump's own code.
#pragma once

#include "zcf/os.h"

namespace check {

// The exit statuses, as diff and grep give theirs.
inline constexpr int kClean = 0;     // the load would import every city line and end with 0
inline constexpr int kWarnings = 1;  // there are warnings
inline constexpr int kTrouble = 2;   // the load would fail or import nothing; a wrong command line

// The whole tool on its arguments: the report to `out`, its own errors (and, with
// --preview, the report) to `err`. Returns the exit status.
int run_to(int argc, const char* const* argv, zcf::os::File out, zcf::os::File err);

// As run_to(), with standard error.
int run(int argc, const char* const* argv, zcf::os::File out);

}  // namespace check
