#!/usr/bin/env bash
# The style checks: every C++ file of the repository as .clang-format lays it out, and every
# shell script free of shellcheck's findings. The files are those git tracks (all of them, so
# that a new file is checked too), or every such file under the tree outside a git checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/helpers.sh

# files PATTERN...: the tracked files whose names match a PATTERN, one a line.
files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- "$@"
  else
    local args=() pattern
    for pattern in "$@"; do args+=(-o -name "$pattern"); done
    find . -path ./build -prune -o -type f \( "${args[@]:1}" \) -print | sed 's|^\./||' | sort
  fi
}

echo "== style"
mapfile -t sources < <(files '*.cc' '*.h')
if ! findings=$(clang-format --dry-run -Werror "${sources[@]}" 2>&1); then
  head -n 40 <<<"$findings"
  fail "C++ files not laid out as .clang-format says (clang-format -i FILE mends them)"
fi

# The scripts: by name, and those that name bash in their first line (.ci/run).
mapfile -t scripts < <(files '*.sh' '*.bash' && files .ci/run)
shellcheck "${scripts[@]}" || fail "shellcheck finds the above in the scripts"

finish "style: ${#sources[@]} C++ files formatted, ${#scripts[@]} scripts clean"
