#!/usr/bin/env bash
# The Windows tools: builds the windows preset (MinGW-w64, warnings as errors), checks that
# the tools need no DLL but Windows' own, and runs the whole test suite once under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== windows"
log=build/windows-build.log
mkdir -p build
cmake --preset windows >"$log" 2>&1 && cmake --build --preset windows -j "$(nproc)" >>"$log" 2>&1 || {
  cat "$log"
  exit 1
}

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
# One run of the test binary: each test's summary line only when it fails or is skipped.
"$wine" build/windows/tests/zcf_tests.exe --gtest_brief=1 </dev/null
