// The load tool: appends the cities of a city CSV text to a ZCF file, with fresh ids.
#pragma once

#include <cstddef>

#include "load/appender.h"
#include "load/csv_reader.h"
#include "zcf/file_window.h"
#include "zcf/os.h"

namespace load {

// The load's buffers, all taken when it starts.
struct Loader {
  zcf::FileWindow scan_window{size_t{1} << 20};
  CsvReader reader;
  // A quarter MiB of records per write is as fast as more, and holds memory down.
  Appender appender{size_t{1} << 18};

  bool allocated() const;
};

// The whole tool on its arguments, writing its messages to `out`; returns the exit status.
int run(int argc, const char* const* argv, zcf::os::File out);

}  // namespace load
