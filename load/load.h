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
  // The scan reads the ZCF file once: a quarter MiB per read is as fast as more.
  zcf::FileWindow scan_window{size_t{1} << 18};
  CsvReader reader;
  // A MiB of records per write: measured, the load of a large text takes a tenth less time
  // than with a quarter MiB, its sync at the end having less left to wait for.
  Appender appender{size_t{1} << 20};

  bool allocated() const;
};

// The whole tool on its arguments, writing its messages to `out`; returns the exit status.
int run(int argc, const char* const* argv, zcf::os::File out);

}  // namespace load
