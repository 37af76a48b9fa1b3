// zcfload ZCFfile TextFile: appends the cities of a city CSV text file to a ZCF file.
#include <unistd.h>

#include "load/load.h"
#include "zcf/interrupt.h"

int main(int argc, char** argv) {
  zcf::install_signal_handlers();
  return load::run(argc, argv, STDOUT_FILENO);
}
