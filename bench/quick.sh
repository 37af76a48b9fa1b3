#!/usr/bin/env bash
# The quick form of the benchmark, for CI: builds what the benchmark builds, generates small
# inputs of the same kinds, runs each tool and each benchmark program once and checks that
# the outputs are right. It checks no speed, so it cannot flake; it keeps the benchmark from
# rotting. A few seconds once built.
set -euo pipefail
cd "$(dirname "$0")/.."

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zcf-quick.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

bash bench/build.sh "$scratch/build.log"
bin=build/bench
gen=$bin/bench/zcf_gen_inputs
dump=$bin/dump/zcfdump
load=$bin/load/zcfload

source scripts/helpers.sh

# Ids that start again at 1 after 400 give a small file the far note lookups of a large one.
"$gen" --cities 3000 --seed 11 --id-limit 400 "$scratch/short.zcf" >/dev/null
"$gen" --cities 60 --seed 12 --notes long "$scratch/noted.zcf" >/dev/null
"$gen" --cities 0 --seed 13 "$scratch/empty.zcf" >/dev/null

# Every city line ends with CR LF, and only city lines do: notes carry bare LF line breaks.
city_lines() { tr -cd '\r' <"$1" | wc -c; }

for name in short noted; do
  status=0
  "$dump" "$scratch/$name.zcf" >"$scratch/$name.csv" || status=$?
  [ "$status" = 0 ] || fail "zcfdump $name.zcf ended with $status"
  n=$(city_lines "$scratch/$name.csv")
  want=3000
  [ "$name" = noted ] && want=60
  [ "$n" = "$want" ] || fail "zcfdump $name.zcf wrote $n cities, not $want"

  # The dump's text loads into a fresh file and dumps back as the same text.
  cp "$scratch/empty.zcf" "$scratch/$name.loaded.zcf"
  status=0
  "$load" "$scratch/$name.loaded.zcf" "$scratch/$name.csv" >"$scratch/$name.progress" ||
    status=$?
  [ "$status" = 0 ] || fail "zcfload of $name.csv ended with $status"
  n=$(grep -c '^importing ' "$scratch/$name.progress" || true)
  [ "$n" = "$want" ] || fail "zcfload of $name.csv imported $n cities, not $want"
  "$dump" "$scratch/$name.loaded.zcf" >"$scratch/$name.again.csv" ||
    fail "zcfdump of the loaded $name file failed"
  cmp -s "$scratch/$name.csv" "$scratch/$name.again.csv" ||
    fail "$name: the loaded cities do not dump back as the same text"
done

# The dump's floor walks the same file and writes its payloads.
status=0
"$bin/bench/zcf_copy_floor" "$scratch/short.zcf" >"$scratch/short.floor" || status=$?
{ [ "$status" = 0 ] && [ -s "$scratch/short.floor" ]; } || fail "zcf_copy_floor ended with $status"

# The timer and the micro-benchmarks run.
read -r s k status <<<"$("$bin/bench/zcf_timed" -- "$dump" "$scratch/short.zcf")"
{ [ "$status" = 0 ] && [ "$k" -gt 0 ]; } || fail "zcf_timed gave '$s $k $status'"
"$bin/bench/zcf_micro" --benchmark_min_time=0.001 >/dev/null 2>&1 || fail "zcf_micro failed"
finish "bench quick check: ok"
