// The load tool: appends the cities of a city CSV text to a ZCF file, with fresh ids.
#pragma once

#include "zcf/failure.h"

namespace load {

// The whole tool on its arguments, writing its messages to out_fd; returns the exit status.
int run(int argc, const char* const* argv, int out_fd);

}  // namespace load
