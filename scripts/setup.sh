#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, and nothing it has already:
#   bash scripts/setup.sh build   # to build and run the tools: a compiler, CMake, Ninja
#   bash scripts/setup.sh         # to test them as well (scripts/test.sh)
set -euo pipefail

need=()
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || need+=(cmake)
have ninja || need+=(ninja-build)
have g++ || need+=(g++)

if [ "${1:-}" != build ]; then
  have clang++ || need+=(clang)
  # Symbol names in the sanitizers' reports.
  have llvm-symbolizer || need+=(llvm)
  have groff || need+=(groff-base)
  have lintian || need+=(lintian)
  # LibreOffice Calc without its desktop parts, to import a dump as the README says.
  have soffice || need+=(libreoffice-calc-nogui)
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    need+=(libclang-rt-dev)
  # The Windows build: the MinGW-w64 cross compiler, GoogleTest's sources to build for it,
  # and Wine to run what it builds.
  have x86_64-w64-mingw32-g++-posix || need+=(g++-mingw-w64-x86-64)
  [ -f /usr/src/googletest/googletest/CMakeLists.txt ] || need+=(googletest)
  have wine64 || [ -x /usr/lib/wine/wine64 ] || need+=(wine64)
fi

if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  # Recommended packages are left out: none of them is needed here, and some are large.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${need[@]}" >/dev/null
fi
