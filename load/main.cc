// zcfload ZCFfile TextFile: appends the cities of a city CSV text file to a ZCF file.
#include "load/load.h"
#include "zcf/tool_main.h"

ZCF_TOOL_MAIN {
  return zcf::tool_main(argc, argv, load::run);
}
