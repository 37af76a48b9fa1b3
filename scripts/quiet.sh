# Sourced by the test scripts: steps whose output matters only when they fail.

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

# quiet_ctest ARGS...: ctest ARGS without the lines of tests that start or pass. Failures
# with their output, skipped tests and the summary stay.
quiet_ctest() {
  ctest "$@" | grep -Ev '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$'
}
