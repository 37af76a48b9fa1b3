// zcfdump ZCFfile: writes every live city of a ZCF file as city CSV to standard output.
#include "dump/dump.h"
#include "zcf/os.h"

// On Windows the wide command line (see zcf::os::arguments); the tools link with -municode.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  zcf::os::install_stop_handlers();
  zcf::os::Arguments args = zcf::os::arguments(argc, argv);
  return dump::run(args.count, args.values, zcf::os::standard_output());
}
