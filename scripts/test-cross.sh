#!/usr/bin/env bash
# The tools on other Linux machines: for each machine named (i686, armhf, aarch64, s390x; by
# default all four), builds its cross preset (Debian's cross compiler, warnings as errors) and
# runs the whole suite under ctest, each test and each tool it starts under qemu-user
# (cmake/linux-cross.cmake, tests/CMakeLists.txt).
#   bash scripts/test-cross.sh [MACHINE...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/helpers.sh

machines=("$@")
[ ${#machines[@]} -gt 0 ] || machines=(i686 armhf aarch64 s390x)
jobs=$(nproc)
for machine in "${machines[@]}"; do
  echo "== $machine (under qemu-user)"
  quiet cmake --preset "$machine"
  quiet_build --preset "$machine" -j "$jobs"
  quiet_ctest "$machine" "$jobs"
done
