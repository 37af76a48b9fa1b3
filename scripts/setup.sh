#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, and nothing it has already:
#   bash scripts/setup.sh build     # to build and run the tools: a compiler, CMake, Ninja
#   bash scripts/setup.sh windows   # to build the Windows zip: CMake, Ninja, MinGW-w64, zip
#   bash scripts/setup.sh           # to test them as well (scripts/test.sh)
set -euo pipefail
export LC_ALL=C.UTF-8
what=${1:-test}

need=()
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || need+=(cmake)
have ninja || need+=(ninja-build)
if [ "$what" = windows ] || [ "$what" = test ]; then
  # The Windows build: the MinGW-w64 cross compiler, and zip for the Windows zip.
  have x86_64-w64-mingw32-g++-posix || need+=(g++-mingw-w64-x86-64)
  have zip || need+=(zip)
fi
if [ "$what" = build ] || [ "$what" = test ]; then
  have g++ || need+=(g++)
fi
if [ "$what" = test ]; then
  have git || need+=(git)
  have clang++ || need+=(clang)
  # Symbol names in the sanitizers' reports.
  have llvm-symbolizer || need+=(llvm)
  have clang-format || need+=(clang-format)
  have shellcheck || need+=(shellcheck)
  have groff || need+=(groff-base)
  have lintian || need+=(lintian)
  # LibreOffice Calc without its desktop parts, to import a dump as the README says.
  have soffice || need+=(libreoffice-calc-nogui)
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    need+=(libclang-rt-dev)
  # GoogleTest's sources to build for Windows, and Wine to run what the Windows build makes.
  [ -f /usr/src/googletest/googletest/CMakeLists.txt ] || need+=(googletest)
  have wine64 || [ -x /usr/lib/wine/wine64 ] || need+=(wine64)
  # The builds for other Linux machines, and qemu-user to run what they make.
  for compiler in i686-linux-gnu arm-linux-gnueabihf aarch64-linux-gnu s390x-linux-gnu; do
    have "$compiler-g++" || need+=("g++-$compiler")
  done
  for emulator in i386 arm aarch64 s390x; do
    have "qemu-$emulator" || { need+=(qemu-user); break; }
  done
fi
[ ${#need[@]} -gt 0 ] || exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! have sudo; then
    echo "setup: installing ${need[*]} needs root: run 'bash scripts/setup.sh $*' as root, or install sudo"
    exit 1
  fi
  sudo=(sudo)
fi
apt() { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

echo "setup: updating the package lists"
apt update -qq
# Recommended packages are left out: none of them is needed here, and some are large.
# --print-uris lists what the install would fetch, with the sizes.
read -r count bytes < <(apt install -qq --print-uris --no-install-recommends "${need[@]}" |
  awk '{ n++; s += $3 } END { print n + 0, s + 0 }')
echo "setup: installing ${need[*]}: $count packages to fetch, about $((bytes / 1000000)) MB"
# One line per 25 packages fetched, and one when the unpacking starts. Without apt-utils
# debconf says on standard error that it configures later, which is no news.
apt install -y -q --no-install-recommends "${need[@]}" 2> >(grep -v '^debconf: ' >&2) |
  awk -v count="$count" '
    /^Get:/ { if (++got % 25 == 0) { print "setup: fetched " got " of " count; fflush() } }
    /^(Unpacking|Setting up) / && !unpacking { unpacking = 1; print "setup: unpacking"; fflush() }'
echo "setup: done"
