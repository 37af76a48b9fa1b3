// A tool of a cross build as the tests start it: a program of this machine that becomes the
// emulator running the tool, with the tool's arguments, and the same process, descriptors,
// limits and user. No shell stands between them: a shell opens files of its own, and a test
// that leaves the tool four descriptors would test the shell instead. tests/CMakeLists.txt
// builds one for each tool, with the command in the generated header.
#include <unistd.h>

#include <vector>

#include "emulated_command.h"  // kCommand: the emulator, its options and the tool's path

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (const char* word : kCommand) args.push_back(const_cast<char*>(word));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  return 127;  // as a shell reports a command it cannot run
}
