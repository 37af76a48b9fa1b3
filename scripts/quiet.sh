# Sourced by the test scripts: steps whose output matters only when they fail.

# quiet COMMAND...: runs COMMAND, showing its output only when it fails.
quiet() {
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$log"; echo "FAIL ($status): $*"; }
  rm -f "$log"
  return "$status"
}

# quiet_build ARGS...: cmake --build ARGS, its output shown only when it fails; otherwise
# only the build's last line.
quiet_build() {
  local log status=0
  log=$(mktemp)
  cmake --build "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then tail -n 1 "$log"; else cat "$log"; fi
  rm -f "$log"
  return "$status"
}

# quiet_ctest ARGS...: ctest ARGS without the lines of tests that start or pass. Failures
# with their output, skipped tests and the summary stay.
quiet_ctest() {
  ctest "$@" | grep -Ev '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$'
}
