// The start both tools share: the stop handlers, the command line as UTF-8, and the tool's
// run on standard output. Each tool's main.cc is this and nothing more.
#pragma once

#include "zcf/buffer.h"
#include "zcf/os.h"
#include "zcf/output.h"
#include "zcf/report.h"

namespace zcf {

using ToolRun = int (*)(int argc, const char* const* argv, os::File out);

inline int tool_main(int argc, os::ArgumentChar** argv, ToolRun run) {
  os::install_stop_handlers();
  os::Arguments args = os::arguments(argc, argv);
  if (args.values == nullptr) {  // no memory for the command line: as for any other buffer
    Output out(os::standard_output(), 64);  // enough for the report alone
    return finish(out, no_memory());
  }
  return run(args.count, args.values, os::standard_output());
}

}  // namespace zcf

// On Windows a tool starts at wmain, for the wide command line (see os::arguments), and links
// with -municode.
#ifdef _WIN32
#define ZCF_TOOL_MAIN int wmain(int argc, wchar_t** argv)
#else
#define ZCF_TOOL_MAIN int main(int argc, char** argv)
#endif
