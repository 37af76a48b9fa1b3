#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time from a copy of its seed
# corpus. A crash, a sanitizer report or a failed check stops the run and fails the script;
# the input that did it is left in fuzz/corpus-work/ as crash-*.
#   FUZZ_SECONDS=600 bash scripts/test-fuzz.sh   # longer runs
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/helpers.sh

seconds=${FUZZ_SECONDS:-20}
jobs=$(nproc)
echo "== fuzz (${seconds}s per target)"
cmake --preset fuzz >/dev/null
quiet_build --preset fuzz -j "$jobs"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
work=fuzz/corpus-work
for target in dump_fuzz csv_fuzz load_fuzz check_fuzz; do
  rm -rf "${work:?}/$target"
  mkdir -p "$work/$target"
  cp fuzz/corpus/"$target"/* "$work/$target/"
  echo "-- $target"
  build/fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$work/" "$work/$target" 2>"$work/$target.log" ||
    { tail -n 60 "$work/$target.log"; echo "$target failed"; exit 1; }
  grep -E "^(stat::number_of_executed_units|stat::new_units_added)" "$work/$target.log" || true
done
echo "fuzz: all targets ran ${seconds}s without a finding"
