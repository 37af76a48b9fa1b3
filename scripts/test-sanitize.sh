#!/usr/bin/env bash
# Builds the tools and the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang) and runs every test. Any report ends the process that made it and fails its test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/helpers.sh

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

jobs=$(nproc)
echo "== sanitize"
# Bounds-checked standard containers: an overrun inside one object is invisible to ASan.
cmake --preset sanitize -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS >/dev/null
quiet_build --preset sanitize -j "$jobs"
quiet_ctest sanitize "$jobs"
