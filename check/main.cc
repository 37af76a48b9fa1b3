// zcfcheck [--preview] ZCFfile [TextFile]: says what zcfload would do with these files,
// changing neither.
#include "check/check.h"
#include "zcf/tool_main.h"

ZCF_TOOL_MAIN {
  return zcf::tool_main(argc, argv, check::run);
}
