#!/usr/bin/env bash
# The Windows tools: builds the windows preset (MinGW-w64, warnings as errors), checks that
# the tools need no DLL but Windows' own, and runs the whole test suite once under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/helpers.sh

echo "== windows"
quiet cmake --preset windows
quiet_build --preset windows -j "$(nproc)"

# What a bare Windows has; anything else would have to be shipped beside the tools. Not even
# shell32 or user32: a console program that loads them is no longer told of logoff and
# shutdown, its last chance to end between two cities.
for tool in dump/zcfdump load/zcfload check/zcfcheck; do
  dlls=$(x86_64-w64-mingw32-objdump -p "build/windows/$tool.exe" | sed -n 's/^\tDLL Name: //p' |
    tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')
  for dll in $dlls; do
    case $dll in
      kernel32.dll | msvcrt.dll) ;;
      *)
        echo "FAIL: $tool.exe needs $dll"
        exit 1
        ;;
    esac
  done
done

start_wine
trap stop_wine EXIT
# One run of the test binary. Passing, it shows the summary (with the skipped tests'
# names and reasons); failing, its whole output.
log=build/windows/tests.log
status=0
"$wine" build/windows/tests/zcf_tests.exe </dev/null >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$log"
  echo "FAIL ($status): the Windows test suite"
  exit "$status"
fi
# Each skipped test of the summary with the reason it gave. The Windows binary ends its
# lines with CR LF.
tr -d '\r' <"$log" >"$log.lf"
sed -n '/^\[==========\] .* ran\./,$p' "$log.lf" | while IFS= read -r line; do
  if [[ $line =~ ^\[\ \ SKIPPED\ \]\ ([^ ]+)$ ]]; then
    line+=": $(skip_reason "${BASH_REMATCH[1]}" <"$log.lf")"
  fi
  printf '%s\n' "$line"
done
