#!/usr/bin/env bash
# Builds the tools with g++ and clang (warnings as errors) and runs every test: the style
# checks (clang-format, shellcheck), the test suite under both, the README's commands, the
# manual pages, the package, a quick run of the benchmark, the Windows tools
# (cross-built with MinGW-w64, their suite run under Wine, their output held against the
# Linux tools', their zip), the fuzz targets for a short while, and last the whole suite
# under the sanitizers.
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
bash scripts/test-same-output.sh
bash scripts/test-windows-zip.sh
bash scripts/test-readme.sh
bash scripts/test-fuzz.sh
bash scripts/test-sanitize.sh
