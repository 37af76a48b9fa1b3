// The dump tool: every live city of a ZCF file as city CSV lines.
#pragma once

#include <cstdint>

#include "dump/csv_writer.h"
#include "dump/note_index.h"
#include "dump/note_reader.h"
#include "zcf/failure.h"
#include "zcf/file_window.h"
#include "zcf/os.h"
#include "zcf/output.h"

namespace dump {

// The dump's buffers, all taken when it starts.
struct Dumper {
  zcf::FileWindow walk_window{size_t{1} << 18};
  NoteIndex index;
  NoteReader notes{walk_window, index};

  bool allocated() const;
};

// Writes a CSV line for every live city of the open ZCF file of `size` bytes (see
// dump/city_walk.h for how the file is read).
zcf::Failure dump_cities(Dumper& dumper, zcf::os::File file, uint64_t size, zcf::Output& out);

// The whole tool on its arguments, writing to `out`; returns the exit status.
int run(int argc, const char* const* argv, zcf::os::File out);

}  // namespace dump
