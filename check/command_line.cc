// The check tool's command line (check/command_line.h).
#include "check/command_line.h"

namespace check {

// The result starts as kUsageError, so a return that sets only the problem is a usage error. The
// problem word is a view into argv, which must outlive the result.
Command read_command_line(int argc, const char* const* argv) {
  Command command;
  const char* names[3] = {};
  int count = 0;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // A lone "-" and an empty argument fail the size test and count as file names.
    if (!options_done && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        options_done = true;
      } else if (arg == "--preview") {
        command.preview = true;
      } else if (arg == "--help" || arg == "-h") {
        command.kind = Command::Kind::kHelp;
        return command;
      } else if (arg == "--version") {
        command.kind = Command::Kind::kVersion;
        return command;
      } else {
        command.problem = "unknown option ";
        command.problem_word = arg;
        return command;
      }
      continue;
    }
    // Tested before the store, so a third name is refused; with one name, names[1] stays null and
    // means no text file.
    if (count == 2) {
      command.problem = "too many file names";
      return command;
    }
    names[count++] = argv[i];
  }
  if (count == 0) {
    command.problem = "a ZCF file is needed";
    return command;
  }
  command.kind = Command::Kind::kCheck;
  command.zcf_name = names[0];
  command.text_name = names[1];
  return command;
}

}  // namespace check
