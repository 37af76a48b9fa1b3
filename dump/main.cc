// zcfdump ZCFfile: writes every live city of a ZCF file as city CSV to standard output.
#include "dump/dump.h"
#include "zcf/tool_main.h"

ZCF_TOOL_MAIN {
  return zcf::tool_main(argc, argv, dump::run);
}
