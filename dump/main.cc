// zcfdump ZCFfile: writes every live city of a ZCF file as city CSV to standard output.
#include "dump/dump.h"
#include "zcf/os.h"

int main(int argc, char** argv) {
  zcf::os::install_stop_handlers();
  zcf::os::Arguments args = zcf::os::arguments(argc, argv);
  return dump::run(args.count, args.values, zcf::os::standard_output());
}
