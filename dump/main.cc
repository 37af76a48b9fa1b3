// zcfdump ZCFfile: writes every live city of a ZCF file as city CSV to standard output.
#include <unistd.h>

#include "dump/dump.h"
#include "zcf/interrupt.h"

int main(int argc, char** argv) {
  zcf::install_signal_handlers();
  return dump::run(argc, argv, STDOUT_FILENO);
}
