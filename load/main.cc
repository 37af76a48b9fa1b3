// zcfload ZCFfile TextFile: appends the cities of a city CSV text file to a ZCF file.
#include "load/load.h"
#include "zcf/os.h"

// On Windows the wide command line (see zcf::os::arguments); the tools link with -municode.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  zcf::os::install_stop_handlers();
  zcf::os::Arguments args = zcf::os::arguments(argc, argv);
  return load::run(args.count, args.values, zcf::os::standard_output());
}
