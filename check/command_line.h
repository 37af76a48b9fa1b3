// The check tool's command line: `zcfcheck [--preview] ZCFfile [TextFile]`, `--help` and
// `--version`, read as today's console tools read theirs (options before, between or after
// the names; `--` ends them).
#pragma once

#include <string_view>

namespace check {

struct Command {
  enum class Kind { kCheck, kHelp, kVersion, kUsageError };
  Kind kind = Kind::kUsageError;
  bool preview = false;
  const char* zcf_name = nullptr;
  const char* text_name = nullptr;  // none: the ZCF file alone
  std::string_view problem;         // what is wrong with a command line of kUsageError
  std::string_view problem_word;    // the argument it concerns, if any
};

Command read_command_line(int argc, const char* const* argv);

inline constexpr std::string_view kUsageLine = "usage: zcfcheck [--preview] ZCFfile [TextFile]\n";

}  // namespace check
