# shellcheck shell=bash
# Sourced by the scripts: what they share. Steps whose output matters only when they fail,
# checks that report and go on, and the Wine of the Windows scripts.

# Every script runs in the same locale whatever the caller's, even where no other is
# installed: C.UTF-8 comes with the C library. Wine needs a UTF-8 locale to make files whose
# names are not ASCII.
export LC_ALL=C.UTF-8

# logged LINES COMMAND...: runs COMMAND with its output in a log, shown whole when it fails,
# and otherwise only its last LINES lines (none for 0).
logged() {
  local lines=$1 log status=0
  shift
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$log"
    echo "FAIL ($status): $*"
  elif [ "$lines" -gt 0 ]; then
    tail -n "$lines" "$log"
  fi
  rm -f "$log"
  return "$status"
}

# quiet COMMAND...: runs COMMAND, showing its output only when it fails.
quiet() { logged 0 "$@"; }

# quiet_build ARGS...: cmake --build ARGS, its output shown only when it fails; otherwise
# only the build's last line.
quiet_build() { logged 1 cmake --build "$@"; }

# quiet_ctest PRESET JOBS: ctest without the lines of tests that start or pass. Failures with
# their output and the summary stay; each skipped test's line of the summary ends with the
# reason the test gave (ctest itself shows only "Skipped").
quiet_ctest() {
  local preset=$1 jobs=$2 status=0
  ctest --preset "$preset" -j "$jobs" |
    grep -Ev '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' |
    with_skip_reasons "build/$preset/Testing/Temporary/LastTest.log" || status=$?
  return "$status"
}

# with_skip_reasons LOG: copies ctest's output, adding to each "NNN - Name (Skipped)" line
# of its summary the reason that GoogleTest printed for it, as the LOG of that run holds it.
# The reason is the line that GoogleTest writes just before "[  SKIPPED ] Name".
with_skip_reasons() {
  local log=$1 line name reason
  while IFS= read -r line; do
    if [[ $line =~ ^[[:space:]]+[0-9]+\ -\ ([^ ]+)\ \(Skipped\)$ ]]; then
      name=${BASH_REMATCH[1]}
      reason=$(skip_reason "$name" <"$log")
      line+=": ${reason:-no reason given}"
    fi
    printf '%s\n' "$line"
  done
}

# skip_reason NAME: from GoogleTest's output on standard input, the reason test NAME gave
# for its skip: the lines between "FILE:LINE: Skipped" and "[  SKIPPED ] NAME (".
skip_reason() {
  awk -v name="$1" '
    /: Skipped$/ { reason = ""; taking = 1; next }
    index($0, "[  SKIPPED ] " name " (") == 1 { print reason; exit }
    /^\[/ { taking = 0 }
    taking && NF { reason = reason (reason == "" ? "" : " ") $0 }'
}

# fail MESSAGE...: reports a failed check; the script goes on, and finish ends it.
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# finish MESSAGE...: ends the script, with status 1 after a failed check, otherwise 0 after
# writing MESSAGE.
finish() {
  [ "$failures" -eq 0 ] || exit 1
  [ $# -eq 0 ] || echo "$*"
  exit 0
}

# start_wine: Wine's loader as $wine, and this checkout's own Wine prefix under
# build/windows, made on first use (about 700 MB, and some seconds). Debian's wine64 keeps
# its loader out of the PATH.
start_wine() {
  wine=$(command -v wine64 || true)
  [ -n "$wine" ] || wine=/usr/lib/wine/wine64
  wineserver=$(dirname "$(readlink -f "$wine")")/wineserver
  export WINEPREFIX=$PWD/build/windows/wine-prefix
  export WINEDEBUG=-all
  # No window system: Wine is to show no dialogs and find no display.
  export DISPLAY=
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$wine" wineboot -i </dev/null >/dev/null 2>&1
    "$wineserver" -w
  fi
}

# stop_wine: ends the prefix's server once its last program has ended, so nothing is left
# running.
stop_wine() {
  "$wineserver" -w || true
}
