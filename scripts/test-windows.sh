#!/usr/bin/env bash
# The Windows tools: builds the windows preset (MinGW-w64, warnings as errors), checks that
# the tools need no DLL but Windows' own, and runs the whole test suite once under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/quiet.sh

echo "== windows"
quiet cmake --preset windows
quiet_build --preset windows -j "$(nproc)"

# What a bare Windows has; anything else would have to be shipped beside the tools.
for tool in dump/zcfdump load/zcfload; do
  dlls=$(x86_64-w64-mingw32-objdump -p "build/windows/$tool.exe" | sed -n 's/^\tDLL Name: //p' |
    tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')
  for dll in $dlls; do
    case $dll in
      kernel32.dll | msvcrt.dll | shell32.dll) ;;
      *)
        echo "FAIL: $tool.exe needs $dll"
        exit 1
        ;;
    esac
  done
done

source scripts/wine.sh
trap stop_wine EXIT
# One run of the test binary: a test's lines only when it fails or is skipped, then the
# summary.
"$wine" build/windows/tests/zcf_tests.exe --gtest_brief=1 </dev/null | grep -v '^Running main() from '
