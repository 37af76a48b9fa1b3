// The dump tool: every live city of a ZCF file as city CSV lines.
#pragma once

#include <cstdint>

#include "zcf/failure.h"
#include "zcf/output.h"

namespace dump {

// Writes a CSV line for every live city of the open ZCF file `fd` of `size` bytes: a first
// walk indexes the notes, a second writes the cities, fetching each note through a window
// of its own so the walk keeps its place.
zcf::Failure dump_cities(int fd, uint64_t size, zcf::Output& out);

// The whole tool on its arguments, writing to out_fd; returns the exit status.
int run(int argc, const char* const* argv, int out_fd);

}  // namespace dump
