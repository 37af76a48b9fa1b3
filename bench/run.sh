#!/usr/bin/env bash
# The benchmark, in one command from a clean clone:
#   bash bench/run.sh   # ends with status 1 when a target is missed, 0 when all are met
# Builds the tools optimised (the "bench" preset), generates large seeded inputs in a scratch
# folder outside the repository, and times each tool beside its floors: cat of the same input
# to /dev/null; for zcfdump also zcf_copy_floor, the dump's own walk over the same file that
# writes the city and note payloads as they are, without formatting; for zcfload dd copying
# the same bytes with a flush to disk. A tool and its floors run in turn, one run of each per
# round, so that a change in the machine's load falls on all of them alike. Every figure is
# the median of ZCF_BENCH_RUNS rounds (default 9, never fewer than 5) after one untimed
# round, warm page cache, standard output to /dev/null. Peak memory is the kernel's peak
# resident set of the process, mapped pages included. zcfload appends to a fresh copy of a
# small ZCF file on each run; its time includes the flush to disk. zcfcheck runs beside them:
# on each ZCF file alone beside zcfdump, and on each text (with the same small ZCF file)
# beside zcfload; it must be at least as fast as each. "x cat" and "x dd" are the
# tool's time over the floor's; "out MB/s" is what a tool writes to standard output per
# second.
# ZCF_BENCH_DIR=path keeps the inputs there instead of in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${ZCF_BENCH_RUNS:-9}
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
floor=$bin/bench/zcf_copy_floor
dump=$bin/dump/zcfdump
load=$bin/load/zcfload
check=$bin/check/zcfcheck

echo "== inputs in $scratch"
# gen NAME CITIES SEED [ARGS...]: a ZCF file and its count of live cities.
declare -A cities
gen() {
  local name=$1 n=$2 seed=$3
  shift 3
  "$gen" --cities "$n" --seed "$seed" "$@" "$scratch/$name.zcf" >/dev/null
  cities[$name]=$n
}
gen dump_n 100000 1
gen dump_10n 1000000 2
gen small 20 6
# The city CSV as zcfdump writes it, from ZCF files of the right city counts.
for input in "csv_3200 3200 3" "csv_32000 32000 4" "csv_notes 32000 5 --notes long"; do
  read -ra args <<<"$input"
  set -- "${args[@]}"
  gen "$@"
  "$dump" "$scratch/$1.zcf" >"$scratch/$1.csv"
  rm "$scratch/$1.zcf"
done

# The generated files are written out to disk before any timing, so that their writeback
# does not run beside the tools.
sync

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
size_of() { stat -c %s "$1"; }

# A job is a name: cmd_NAME, an array, is its command, prep[NAME] a command run untimed
# before each of its runs (none when unset), and most[NAME] the highest exit status that is
# no failure (0 when unset; zcfcheck's 1 and 2 are its findings).
declare -A prep most T R
run_job() {
  local -n cmd="cmd_$1"
  eval "${prep[$1]:-:}"
  "$timed" -- "${cmd[@]}"
}

# together JOB...: one untimed round, then $runs rounds in which each job runs once in turn.
# Sets T[JOB], the median seconds, and R[JOB], the highest peak in KiB of those runs and of
# one more under /usr/bin/time when there is one.
together() {
  local job line s k status i
  declare -A times=()
  for job in "$@"; do run_job "$job" >/dev/null; done
  for job in "$@"; do R[$job]=0; done
  for ((i = 0; i < runs; i++)); do
    for job in "$@"; do
      line=$(run_job "$job")
      read -r s k status <<<"$line"
      if ((status > ${most[$job]:-0})); then
        local -n failed="cmd_$job"
        echo "failed with status $status: ${failed[*]}" >&2
        exit 1
      fi
      times[$job]+="$s "
      ((k > R[$job])) && R[$job]=$k
    done
  done
  for job in "$@"; do
    # shellcheck disable=SC2086
    T[$job]=$(median ${times[$job]})
    if [ -x /usr/bin/time ]; then
      local -n cmd="cmd_$job"
      eval "${prep[$job]:-:}"
      # zcfcheck's statuses 1 and 2 are findings, not a failed pipeline.
      k=$(/usr/bin/time -f %M "${cmd[@]}" 2>&1 >/dev/null | tail -1) || true
      ((k > R[$job])) && R[$job]=$k
    fi
  done
  return 0
}

fmt='%-8s %-12s %7s %8s %8s %6s %9s %7s %8s %7s %6s %7s %6s %8s\n'
# shellcheck disable=SC2059 # the one format of every row, heading included
printf "$fmt" tool input MB cities ms MB/s cities/s "out MB" "out MB/s" "cat ms" "x cat" "dd ms" \
  "x dd" "peak MiB"
# row TOOL INPUT BYTES CITIES SECONDS RSS_KIB CAT_SECONDS OUT_BYTES [DD_SECONDS]
row() {
  awk -v tool="$1" -v input="$2" -v b="$3" -v n="$4" -v t="$5" -v k="$6" -v c="$7" -v o="$8" \
    -v d="${9:-}" -v fmt="$fmt" 'BEGIN {
      printf fmt, tool, input, sprintf("%.1f", b / 1e6), n, sprintf("%.1f", t * 1e3),
        sprintf("%.0f", b / 1e6 / t), sprintf("%.0f", n / t), sprintf("%.1f", o / 1e6),
        sprintf("%.0f", o / 1e6 / t), sprintf("%.1f", c * 1e3), sprintf("%.2f", t / c),
        d == "" ? "-" : sprintf("%.1f", d * 1e3), d == "" ? "-" : sprintf("%.2f", t / d),
        sprintf("%.2f", k / 1024) }'
}

declare -A B O
for name in dump_n dump_10n; do
  f=$scratch/$name.zcf
  cat "$f" >/dev/null # warm the page cache
  declare -a "cmd_cat_$name=(cat \"\$f\")" "cmd_floor_$name=(\"\$floor\" \"\$f\")" \
    "cmd_$name=(\"\$dump\" \"\$f\")" "cmd_check_$name=(\"\$check\" \"\$f\")"
  most[check_$name]=2
  together "cat_$name" "floor_$name" "$name" "check_$name"
  B[$name]=$(size_of "$f")
  O[$name]=$("$dump" "$f" | wc -c)
  O[floor_$name]=$("$floor" "$f" | wc -c)
  label="N"
  [ "$name" = dump_10n ] && label="10 N"
  row floor "$label" "${B[$name]}" "${cities[$name]}" "${T[floor_$name]}" "${R[floor_$name]}" \
    "${T[cat_$name]}" "${O[floor_$name]}"
  row zcfdump "$label" "${B[$name]}" "${cities[$name]}" "${T[$name]}" "${R[$name]}" \
    "${T[cat_$name]}" "${O[$name]}"
  O[check_$name]=$("$check" "$f" | wc -c) || true
  row zcfcheck "$label" "${B[$name]}" "${cities[$name]}" "${T[check_$name]}" \
    "${R[check_$name]}" "${T[cat_$name]}" "${O[check_$name]}"
done

for name in csv_3200 csv_32000 csv_notes; do
  f=$scratch/$name.csv
  cat "$f" >/dev/null
  declare -a "cmd_cat_$name=(cat \"\$f\")" \
    "cmd_dd_$name=(dd if=\"\$f\" of=\"\$scratch/copy\" bs=1M conv=fsync status=none)" \
    "cmd_$name=(\"\$load\" \"\$scratch/fresh.zcf\" \"\$f\")" \
    "cmd_check_$name=(\"\$check\" \"\$scratch/small.zcf\" \"\$f\")"
  prep[dd_$name]="rm -f '$scratch/copy'"
  prep[$name]="cp '$scratch/small.zcf' '$scratch/fresh.zcf'"
  most[check_$name]=2
  together "cat_$name" "dd_$name" "$name" "check_$name"
  B[$name]=$(size_of "$f")
  cp "$scratch/small.zcf" "$scratch/fresh.zcf"
  O[$name]=$("$load" "$scratch/fresh.zcf" "$f" | wc -c)
  label="${name#csv_} short"
  [ "$name" = csv_notes ] && label="32000 noted"
  row zcfload "$label" "${B[$name]}" "${cities[$name]}" "${T[$name]}" "${R[$name]}" \
    "${T[cat_$name]}" "${O[$name]}" "${T[dd_$name]}"
  O[check_$name]=$("$check" "$scratch/small.zcf" "$f" | wc -c) || true
  row zcfcheck "$label" "${B[$name]}" "${cities[$name]}" "${T[check_$name]}" \
    "${R[check_$name]}" "${T[cat_$name]}" "${O[check_$name]}" "${T[dd_$name]}"
done
rm -f "$scratch/copy" "$scratch/fresh.zcf"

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
# out_mbs JOB: what the job wrote per second, in MB.
out_mbs() { awk -v b="${O[$1]}" -v t="${T[$1]}" 'BEGIN { printf "%.0f", b / 1e6 / t }'; }
ratio() { awk -v a="${T[$1]}" -v b="${T[$2]}" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.2f", k / 1024 }'; }
grow() { awk -v a="${T[$1]}" -v b="${T[$2]}" 'BEGIN { printf "%.1f", b / a }'; }
same_rss() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= 0.05 * a) }'; }

for name in dump_n dump_10n; do
  label="N"
  [ "$name" = dump_10n ] && label="10 N"
  rate=$(out_mbs "$name")
  floor_rate=$(out_mbs "floor_$name")
  check "zcfdump >= 1800 MB/s of CSV at $label: $rate" "$rate >= 1800"
  check "zcfdump at least half the floor at $label: $rate MB/s, floor $floor_rate MB/s" \
    "$rate >= 0.5 * $floor_rate"
done
check "zcfdump 10 N in at most 12 times N: $(grow dump_n dump_10n)" \
  "$(grow dump_n dump_10n) <= 12"
check "zcfdump peak memory <= 4 MiB: $(mib "${R[dump_n]}") and $(mib "${R[dump_10n]}")" \
  "${R[dump_n]} <= 4096 && ${R[dump_10n]} <= 4096"
same_rss "${R[dump_n]}" "${R[dump_10n]}" && flat=1 || flat=0
check "zcfdump peak memory the same at N and 10 N (within 5 %)" "$flat"
check "zcfload within 1.2 times dd conv=fsync on the noted CSV: $(ratio csv_notes dd_csv_notes)" \
  "$(ratio csv_notes dd_csv_notes) <= 1.2"
check "zcfload within 1.5 times dd conv=fsync on 32000 short cities: $(ratio csv_32000 dd_csv_32000)" \
  "$(ratio csv_32000 dd_csv_32000) <= 1.5"
check "zcfload 32000 cities in at most 12 times 3200: $(grow csv_3200 csv_32000)" \
  "$(grow csv_3200 csv_32000) <= 12"
check "zcfload peak memory <= 4 MiB: $(mib "${R[csv_3200]}"), $(mib "${R[csv_32000]}"), $(mib "${R[csv_notes]}")" \
  "${R[csv_3200]} <= 4096 && ${R[csv_32000]} <= 4096 && ${R[csv_notes]} <= 4096"
same_rss "${R[csv_3200]}" "${R[csv_32000]}" && same_rss "${R[csv_3200]}" "${R[csv_notes]}" &&
  flat=1 || flat=0
check "zcfload peak memory the same at every size (within 5 %)" "$flat"
for name in dump_n dump_10n; do
  check "zcfcheck of a ZCF file alone at least at zcfdump's speed on $name: $(ratio "check_$name" "$name") of its time" \
    "$(ratio "check_$name" "$name") <= 1"
done
for name in csv_3200 csv_32000 csv_notes; do
  check "zcfcheck of a text at least at zcfload's speed on $name: $(ratio "check_$name" "$name") of its time" \
    "$(ratio "check_$name" "$name") <= 1"
done
check "zcfcheck peak memory <= 4 MiB: $(mib "${R[check_dump_10n]}"), $(mib "${R[check_csv_notes]}")" \
  "${R[check_dump_n]} <= 4096 && ${R[check_dump_10n]} <= 4096 && ${R[check_csv_3200]} <= 4096 && ${R[check_csv_notes]} <= 4096"
same_rss "${R[check_dump_n]}" "${R[check_dump_10n]}" && same_rss "${R[check_csv_3200]}" "${R[check_csv_notes]}" &&
  flat=1 || flat=0
check "zcfcheck peak memory the same at every size (within 5 %)" "$flat"
if ((missed)); then
  echo "some targets missed"
  exit 1
fi
echo "every target met"
