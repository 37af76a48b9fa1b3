// The check driver: the command line, then the ZCF file's check and the text's.
#include "check/check.h"

#include <string_view>

#include "check/command_line.h"
#include "zcf/output.h"

namespace check {
namespace {

constexpr std::string_view kHelp =
    "usage: zcfcheck [--preview] ZCFfile [TextFile]\n"
    "  says what zcfload would do with ZCFfile and the city CSV TextFile, changing neither;\n"
    "  with ZCFfile alone, whether zcfload could extend it.\n"
    "\n"
    "  --preview   write to standard output the lines zcfdump would show for the new cities\n"
    "              after the load; the report goes to standard error\n"
    "  --help      show this help\n"
    "  --version   show the version\n"
    "\n"
    "The last line says what zcfload would do. Exit status: 0 when the load would import\n"
    "every city line as written and end with 0, 1 when there are warnings, 2 when the load\n"
    "would fail or import nothing, or the command line is wrong.\n";

constexpr std::string_view kVersion = "zcfcheck (zcftools) " ZCF_VERSION "\n";

int usage_error(zcf::Output& err, const Command& command) {
  (void)err.write("zcfcheck: ");
  (void)err.write(command.problem);
  (void)err.write(command.problem_word);
  (void)err.write("\n");
  (void)err.write(kUsageLine);
  (void)err.write("Try 'zcfcheck --help' for more information.\n");
  (void)err.flush();
  return kTrouble;
}

int write_and_end(zcf::Output& out, std::string_view text) {
  zcf::Failure failure = out.write(text);
  if (!failure) failure = out.flush();
  return failure ? kTrouble : kClean;
}

}  // namespace

int run_to(int argc, const char* const* argv, zcf::os::File out_file, zcf::os::File err_file) {
  zcf::Output out(out_file, size_t{1} << 16);
  zcf::Output err(err_file, size_t{1} << 12);
  Command command = read_command_line(argc, argv);
  switch (command.kind) {
    case Command::Kind::kHelp:
      return write_and_end(out, kHelp);
    case Command::Kind::kVersion:
      return write_and_end(out, kVersion);
    case Command::Kind::kUsageError:
      return usage_error(err, command);
    case Command::Kind::kCheck:
      break;
  }
  (void)err.write("zcfcheck: not yet\n");
  (void)err.flush();
  return kTrouble;
}

int run(int argc, const char* const* argv, zcf::os::File out) {
  return run_to(argc, argv, out, zcf::os::standard_error());
}

}  // namespace check
