#!/usr/bin/env bash
# Builds the tools with g++ and clang (warnings as errors) and runs every test: the style
# checks (clang-format, shellcheck), the test suite under both, the README's commands, the
# manual pages, the package, a quick run of the benchmark, the Windows tools
# (cross-built with MinGW-w64, their suite run under Wine, their output held against the
# Linux tools', their zip), the tools of other Linux machines (cross-built for i686 and
# s390x, their suite and their output run under qemu-user; the i386, armhf and arm64
# packages), the fuzz targets for a short while, and last the whole suite under the
# sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/helpers.sh

bash scripts/test-style.sh
jobs=$(nproc)
for preset in ci-gcc ci-clang; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  quiet_build --preset "$preset" -j "$jobs"
  quiet_ctest "$preset" "$jobs"
done
bash scripts/test-man.sh
bash scripts/test-package.sh
echo "== bench (quick form)"
bash bench/quick.sh
bash scripts/test-windows.sh
# The 32-bit and the big-endian machine; armhf and aarch64 (bash scripts/test-cross.sh armhf
# aarch64) would take the whole run past ten minutes on two cores.
machines=(i686 s390x)
bash scripts/test-cross.sh "${machines[@]}"
bash scripts/test-same-output.sh windows "${machines[@]}"
bash scripts/test-windows-zip.sh
for machine in i686 armhf aarch64; do
  bash scripts/test-package.sh "$machine"
done
bash scripts/test-readme.sh
bash scripts/test-fuzz.sh
bash scripts/test-sanitize.sh
