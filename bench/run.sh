#!/usr/bin/env bash
# The benchmark, in one command from a clean clone:
#   bash bench/run.sh
# Builds the tools optimised (the "bench" preset), generates large seeded inputs in a scratch
# folder outside the repository, and times each tool beside its floor: cat of the same input
# to /dev/null, and for zcfload also dd copying the same bytes with a flush to disk. Every
# figure is the median of ZCF_BENCH_RUNS runs (default 5, never fewer), warm page cache,
# standard output to /dev/null. Peak memory is the kernel's peak resident set of the process.
# zcfload appends to a fresh copy of a small ZCF file on each run; its time includes the
# flush to disk. "x cat" and "x dd" are the tool's time over the floor's.
# ZCF_BENCH_DIR=path keeps the inputs there instead of in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${ZCF_BENCH_RUNS:-5}
((runs >= 5)) || runs=5

if [ -n "${ZCF_BENCH_DIR:-}" ]; then
  scratch=$ZCF_BENCH_DIR
  mkdir -p "$scratch"
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/zcf-bench.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
fi

echo "== build (preset bench)"
bash bench/build.sh "$scratch/build.log"
bin=build/bench
gen=$bin/bench/zcf_gen_inputs
timed=$bin/bench/zcf_timed
dump=$bin/dump/zcfdump
load=$bin/load/zcfload
have_load=0
[ -x "$load" ] && have_load=1

echo "== inputs in $scratch"
# gen NAME CITIES SEED [ARGS...]: a ZCF file and its count of live cities.
declare -A cities
gen() {
  local name=$1 n=$2 seed=$3
  shift 3
  "$gen" --cities "$n" --seed "$seed" "$@" "$scratch/$name.zcf" >/dev/null
  cities[$name]=$n
}
gen dump-n 100000 1
gen dump-10n 1000000 2
gen small 20 6
# The city CSV as zcfdump writes it, from ZCF files of the right city counts.
for input in "csv-3200 3200 3" "csv-32000 32000 4" "csv-notes 32000 5 --notes long"; do
  set -- $input
  gen "$@"
  "$dump" "$scratch/$1.zcf" >"$scratch/$1.csv"
  rm "$scratch/$1.zcf"
done

# The generated files are written out to disk before any timing, so that their writeback
# does not run beside the tools.
sync

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
size_of() { stat -c %s "$1"; }

# measure PREP CMD...: runs PREP (untimed; may be :) and then CMD, $runs times, and sets
# t (median seconds) and rss (the highest peak in KiB of those runs and of one more under
# /usr/bin/time when there is one).
measure() {
  local prep=$1
  shift
  local times=() line s k status
  rss=0
  eval "$prep"
  "$timed" -- "$@" >/dev/null # one untimed run first: caches and the binary warm
  for ((i = 0; i < runs; i++)); do
    eval "$prep"
    line=$("$timed" -- "$@")
    read -r s k status <<<"$line"
    if [ "$status" != 0 ]; then
      echo "failed with status $status: $*" >&2
      exit 1
    fi
    times+=("$s")
    ((k > rss)) && rss=$k
  done
  t=$(median "${times[@]}")
  if [ -x /usr/bin/time ]; then
    eval "$prep"
    k=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)
    ((k > rss)) && rss=$k
  fi
  return 0
}

fmt='%-8s %-14s %7s %8s %8s %6s %9s %8s %6s %8s %6s %8s\n'
printf "$fmt" tool input MB cities ms MB/s cities/s "cat ms" "x cat" "dd ms" "x dd" "peak MiB"
# row TOOL INPUT BYTES CITIES SECONDS RSS_KIB CAT_SECONDS [DD_SECONDS]
row() {
  awk -v tool="$1" -v input="$2" -v b="$3" -v n="$4" -v t="$5" -v k="$6" -v c="$7" \
    -v d="${8:-}" -v fmt="$fmt" 'BEGIN {
      printf fmt, tool, input, sprintf("%.1f", b / 1e6), n, sprintf("%.1f", t * 1e3),
        sprintf("%.0f", b / 1e6 / t), sprintf("%.0f", n / t), sprintf("%.1f", c * 1e3),
        sprintf("%.2f", t / c), d == "" ? "-" : sprintf("%.1f", d * 1e3),
        d == "" ? "-" : sprintf("%.2f", t / d), sprintf("%.2f", k / 1024) }'
}

declare -A T R B
for name in dump-n dump-10n; do
  f=$scratch/$name.zcf
  cat "$f" >/dev/null # warm the page cache
  measure : cat "$f"
  floor=$t
  measure : "$dump" "$f"
  T[$name]=$t R[$name]=$rss B[$name]=$(size_of "$f")
  label="N"
  [ "$name" = dump-10n ] && label="10 N"
  row zcfdump "$label" "${B[$name]}" "${cities[$name]}" "$t" "$rss" "$floor"
done

if ((have_load)); then
  for name in csv-3200 csv-32000 csv-notes; do
    f=$scratch/$name.csv
    cat "$f" >/dev/null
    measure : cat "$f"
    floor=$t
    measure "rm -f '$scratch/copy'" dd if="$f" of="$scratch/copy" bs=1M conv=fsync status=none
    T[dd-$name]=$t
    measure "cp '$scratch/small.zcf' '$scratch/fresh.zcf'" "$load" "$scratch/fresh.zcf" "$f"
    T[$name]=$t R[$name]=$rss B[$name]=$(size_of "$f")
    label="${name#csv-} short"
    [ "$name" = csv-notes ] && label="32000 noted"
    row zcfload "$label" "${B[$name]}" "${cities[$name]}" "$t" "$rss" "$floor" "${T[dd-$name]}"
  done
  rm -f "$scratch/copy" "$scratch/fresh.zcf"
else
  echo "zcfload is not built yet: only zcfdump is measured"
fi

echo
echo "== targets"
# check DESCRIPTION AWK-CONDITION: prints whether the condition over the figures holds.
missed=0
check() {
  if awk "BEGIN { exit !($2) }"; then
    printf '  met     %s\n' "$1"
  else
    printf '  MISSED  %s\n' "$1"
    missed=1
  fi
}
mbs() { awk -v b="${B[$1]}" -v t="${T[$1]}" 'BEGIN { printf "%.0f", b / 1e6 / t }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.2f", k / 1024 }'; }
grow() { awk -v a="${T[$1]}" -v b="${T[$2]}" 'BEGIN { printf "%.1f", b / a }'; }
same_rss() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= 0.05 * a) }'; }

check "zcfdump >= 700 MB/s at N: $(mbs dump-n)" "$(mbs dump-n) >= 700"
check "zcfdump >= 700 MB/s at 10 N: $(mbs dump-10n)" "$(mbs dump-10n) >= 700"
check "zcfdump 10 N in at most 12 times N: $(grow dump-n dump-10n)" \
  "$(grow dump-n dump-10n) <= 12"
check "zcfdump peak memory < 8 MiB: $(mib "${R[dump-n]}") and $(mib "${R[dump-10n]}")" \
  "${R[dump-n]} < 8192 && ${R[dump-10n]} < 8192"
same_rss "${R[dump-n]}" "${R[dump-10n]}" && flat=1 || flat=0
check "zcfdump peak memory the same at N and 10 N (within 5 %)" "$flat"
if ((have_load)); then
  check "zcfload >= 350 MB/s on the noted CSV, flush included: $(mbs csv-notes)" \
    "$(mbs csv-notes) >= 350"
  ratio=$(awk -v a="${T[csv-32000]}" -v b="${T[dd-csv-32000]}" 'BEGIN { printf "%.2f", a / b }')
  check "zcfload within 3 times dd conv=fsync on 32000 short cities: $ratio" "$ratio <= 3"
  check "zcfload 32000 cities in at most 12 times 3200: $(grow csv-3200 csv-32000)" \
    "$(grow csv-3200 csv-32000) <= 12"
  check "zcfload peak memory < 8 MiB: $(mib "${R[csv-3200]}"), $(mib "${R[csv-32000]}"), $(mib "${R[csv-notes]}")" \
    "${R[csv-3200]} < 8192 && ${R[csv-32000]} < 8192 && ${R[csv-notes]} < 8192"
  same_rss "${R[csv-3200]}" "${R[csv-32000]}" && same_rss "${R[csv-3200]}" "${R[csv-notes]}" &&
    flat=1 || flat=0
  check "zcfload peak memory the same at every size (within 5 %)" "$flat"
fi
if ((missed)); then echo "some targets missed"; else echo "every target met"; fi
