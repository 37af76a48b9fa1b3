// zcfload ZCFfile TextFile: appends the cities of a city CSV text file to a ZCF file.
#include "load/load.h"
#include "zcf/os.h"

int main(int argc, char** argv) {
  zcf::os::install_stop_handlers();
  zcf::os::Arguments args = zcf::os::arguments(argc, argv);
  return load::run(args.count, args.values, zcf::os::standard_output());
}
