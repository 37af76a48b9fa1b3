// How both tools end: standard output written out, then the failure report when there is
// one, and the exit status.
#pragma once

#include <string_view>

#include "zcf/failure.h"
#include "zcf/output.h"

namespace zcf {

// Ends a run that stopped with `failure` (or none): writes out what is buffered, then
// "Runtime error NNN at TTTT:OOOO." for a failure other than an interrupt. Returns the exit
// status: 0, the failure's code, or 255 for an interrupt.
int finish(Output& out, Failure failure);

// Ends a run whose file could not be opened: the not-found line alone, and the open's code.
int finish_not_found(Output& out, std::string_view what, std::string_view name, Failure failure);

}  // namespace zcf
