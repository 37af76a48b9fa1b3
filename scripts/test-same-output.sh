#!/usr/bin/env bash
# The tools of other builds give the same results as the Linux x86-64 ones: each build runs
# the same cases in a scratch folder of its own with the same file names, and every standard
# output, exit status and ZCF file must be byte for byte the same. The builds to hold against
# them are named (by default the Windows one): windows (its tools under Wine), or a cross
# preset for another Linux machine, i686, armhf, aarch64 or s390x (its tools under
# qemu-user). The cases: the bundled example, the round trip of examples/roundtrip.sh,
# generated files (the benchmark's generator) dumped, loaded into an empty file and dumped
# again, texts with the CSV form's corner cases, and the failures a user meets; zcfcheck on
# each of them before the load, its standard error too.
#   bash scripts/test-same-output.sh [BUILD...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

source scripts/helpers.sh
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(windows)

# The builds, made here when the test command has not made them yet.
for build in ci-gcc "${builds[@]}"; do
  quiet cmake --preset "$build"
  quiet cmake --build --preset "$build"
done
quiet bash bench/build.sh build/bench-build.log

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zcf-same.XXXXXX")
wine_started=false
trap 'rm -rf "$scratch"; if $wine_started; then stop_wine; fi' EXIT
gen=$root/build/bench/bench/zcf_gen_inputs

# The inputs, made once and copied into each folder.
mkdir "$scratch/inputs"
(
  cd "$scratch/inputs"
  cp "$root/examples/sample.zcf" "$root/examples/cities.csv" .
  "$gen" --cities 3000 --seed 11 --id-limit 400 short.zcf >/dev/null
  "$gen" --cities 60 --seed 12 --notes long noted.zcf >/dev/null
  "$gen" --cities 400 --seed 14 --deleted 30 deleted.zcf >/dev/null
  "$gen" --cities 0 --seed 13 empty.zcf >/dev/null
  # Ids up to the largest: the next city has no free id.
  "$gen" --cities 20 --seed 15 --first-id 32760 full.zcf >/dev/null
  : >zero-bytes.zcf
  mkdir folder
  # Texts: LF alone, Ctrl-Z and byte 0, a blank line that ends the import, escapes in a
  # note, a quoted note over lines, an apostrophe and a leading zero, too few columns.
  printf 'Bodo,NO,8001,,5,,1,2,3,,,,\nTromso,NO\r\n' >lf.csv
  printf 'Alta,NO,\000,,1,,,,,,,,\r\nHammerfest,NO,,,2,,,,,,,,\r\n\032Vardo,NO,,,,,,,,,,,\r\n' >ctrlz.csv
  printf 'Narvik,NO,,,,,,,,,,,\r\n\r\nMolde,NO,,,,,,,,,,,\r\n' >blank.csv
  printf 'Roros,NO,,,,,,,,,,,"two/nlines and/r a slash"\r\nLevanger,,,,,,,,,,,,"""quoted"", and\r\nmore"\r\n' >notes.csv
  printf "''s-Gravenhage,NL,'0123,0456,70000,,-1,-2,\$1F,,,,\r\nx,y\r\nshort\r\n" >columns.csv
)

# Runs one case: standard output to NAME.out, the exit status to NAME.status.
case_run() {
  local name=$1
  shift
  local status=0
  "$@" >"$name.out" </dev/null || status=$?
  echo "$status" >"$name.status"
}

# As case_run, with standard error in NAME.err: zcfcheck writes its own errors there, and with
# --preview its report.
case_run_err() {
  local name=$1
  shift
  case_run "$name" "$@" 2>"$name.err"
}

# check_case NAME ARGS...: zcfcheck on ARGS, with and without --preview.
check_case() {
  local name=$1
  shift
  case_run_err "$name.check" "$check" "$@"
  case_run_err "$name.preview" "$check" --preview "$@"
}

# Every case, in the current folder, with the tools given as the commands "$dump", "$load"
# and "$check".
run_cases() {
  cp -r "$scratch/inputs/." .
  case_run sample.dump "$dump" sample.zcf
  case_run_err sample.check "$check" sample.zcf
  check_case cities sample.zcf cities.csv
  cp sample.zcf cities.zcf
  case_run cities.load "$load" cities.zcf cities.csv
  case_run cities.dump "$dump" cities.zcf
  case_run cities.load-again "$load" cities.zcf cities.csv
  check_case cities-again cities.zcf cities.csv
  case_run_err cities-loaded.check "$check" cities.zcf
  for name in short noted deleted empty; do
    case_run "$name.dump" "$dump" "$name.zcf"
    case_run_err "$name.check" "$check" "$name.zcf"
    check_case "$name.dump" empty.zcf "$name.dump.out"
    cp empty.zcf "$name.loaded.zcf"
    case_run "$name.load" "$load" "$name.loaded.zcf" "$name.dump.out"
    case_run "$name.loaded.dump" "$dump" "$name.loaded.zcf"
  done
  for text in lf ctrlz blank notes columns; do
    check_case "$text" empty.zcf "$text.csv"
    cp empty.zcf "$text.zcf"
    case_run "$text.load" "$load" "$text.zcf" "$text.csv"
    case_run "$text.dump" "$dump" "$text.zcf"
  done
  check_case full full.zcf cities.csv
  cp full.zcf full.loaded.zcf
  case_run full.load "$load" full.loaded.zcf cities.csv
  case_run usage.dump "$dump"
  case_run usage.dump-two "$dump" a.zcf b.zcf
  case_run usage.load "$load" a.zcf
  case_run missing.dump "$dump" missing.zcf
  case_run missing-folder.dump "$dump" no-such-folder/a.zcf
  case_run folder.dump "$dump" folder
  case_run missing.load "$load" missing.zcf cities.csv
  cp sample.zcf untouched.zcf
  case_run missing-text.load "$load" untouched.zcf missing.csv
  case_run folder-text.load "$load" untouched.zcf folder
  case_run zero-bytes.load "$load" zero-bytes.zcf cities.csv
  check_case zero-bytes zero-bytes.zcf cities.csv
  case_run_err zero-bytes-alone.check "$check" zero-bytes.zcf
  check_case missing missing.zcf cities.csv
  check_case missing-text sample.zcf missing.csv
  check_case folder folder
  check_case folder-text sample.zcf folder
  check_case sample-as-text sample.zcf sample.zcf
  case_run_err usage.check "$check"
  case_run_err usage.check-three "$check" a.zcf b.csv c.csv
  case_run_err usage.check-option "$check" --frobnicate sample.zcf
  case_run_err help.check "$check" --help
  case_run_err version.check "$check" --version
  # Standard output a pipe whose reader stops early (zcfdump f | head): only the status.
  (
    status=0
    "$dump" short.zcf </dev/null || status=$?
    echo "$status" >closed-pipe.status
  ) | head -c 100 >/dev/null
  # The round trip, whose output is shown through iconv.
  case_run roundtrip env ZCFDUMP="$dump" ZCFLOAD="$load" bash "$root/examples/roundtrip.sh"
  rm -rf folder
}

(mkdir "$scratch/linux" && cd "$scratch/linux" && dump=$root/build/ci-gcc/dump/zcfdump &&
  load=$root/build/ci-gcc/load/zcfload && check=$root/build/ci-gcc/check/zcfcheck && run_cases)

# tools_of BUILD: the build's tools as commands, for the cases and for examples/roundtrip.sh,
# in $scratch/bin-BUILD. The Windows tools run under Wine; those of another machine through
# the programs that its tests start them with, which run them under qemu-user.
# Every tool the build has, each built in the folder named for it (zcfdump in dump/).
mapfile -t tools <build/ci-gcc/packaging/tools.txt
tools_of() {
  local build=$1 tool
  mkdir "$scratch/bin-$build"
  for tool in "${tools[@]}"; do
    if [ "$build" = windows ]; then
      cat >"$scratch/bin-$build/$tool" <<WRAPPER
#!/bin/sh
exec "$wine" "$root/build/windows/${tool#zcf}/$tool.exe" "\$@"
WRAPPER
      chmod +x "$scratch/bin-$build/$tool"
    else
      ln -s "$root/build/$build/tests/emulated/$tool/$tool" "$scratch/bin-$build/$tool"
    fi
  done
}

failed=0
for build in "${builds[@]}"; do
  if [ "$build" = windows ] && ! $wine_started; then
    start_wine
    wine_started=true
  fi
  tools_of "$build"
  (mkdir "$scratch/$build" && cd "$scratch/$build" && dump=$scratch/bin-$build/zcfdump &&
    load=$scratch/bin-$build/zcfload && check=$scratch/bin-$build/zcfcheck && run_cases)

  passed=0
  differ=0
  while IFS= read -r file; do
    if cmp -s "$scratch/linux/$file" "$scratch/$build/$file"; then
      passed=$((passed + 1))
    else
      differ=$((differ + 1))
      echo "DIFFERS ($build): $file"
      cmp "$scratch/linux/$file" "$scratch/$build/$file" || true
    fi
  done < <(cd "$scratch/linux" && find . -type f | sort)
  [ -z "$(cd "$scratch/$build" && find . -type f | sort | comm -13 <(cd "$scratch/linux" && find . -type f | sort) -)" ] || {
    echo "FAIL: the $build run made files the Linux run did not"
    differ=$((differ + 1))
  }
  echo "$build: $passed passed, $differ failed"
  failed=$((failed + differ))
done
[ "$failed" -eq 0 ]
