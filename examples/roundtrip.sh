#!/usr/bin/env bash
# A demonstration of the round trip through text, in a scratch folder that it removes at the
# end: dump FROM, make one fixed edit with sed (Oslo's country becomes Norge, Valletta goes),
# load the edited text into a copy of INTO, dump the copy, and show each step. FROM defaults
# to the bundled sample; INTO defaults to examples/empty.zcf, a database without cities.
# Neither file is changed, and nothing of the run is kept.
#
#   bash examples/roundtrip.sh [FROM.zcf [INTO.zcf]]
#
# The tools come from $ZCFDUMP and $ZCFLOAD when set, otherwise from a release build of this
# checkout. Output is shown through iconv, as the sample's texts are in code page CP850.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# -m: a file that is not there is for the tool to report.
from=$(realpath -m "${1:-$here/sample.zcf}")
into=${2:+$(realpath -m "$2")}

if [ -z "${ZCFDUMP:-}" ] || [ -z "${ZCFLOAD:-}" ]; then
  (cd "$here/.." && bash scripts/setup.sh build >&2 && cmake --preset release >/dev/null &&
    cmake --build --preset release >/dev/null)
  ZCFDUMP=$here/../build/release/dump/zcfdump
  ZCFLOAD=$here/../build/release/load/zcfload
fi
# The work happens in a scratch folder: tools named by a relative path must still be found.
ZCFDUMP=$(realpath "$(command -v "$ZCFDUMP")")
ZCFLOAD=$(realpath "$(command -v "$ZCFLOAD")")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

show() { iconv -f CP850 -t UTF-8 "$@" | tr -d '\r'; }

# run OUTPUT TOOL ARGS...: runs a tool with its output to a file. When the tool fails, that
# output holds its message: show it and the exit status, and end with that status.
run() {
  local output=$1 status=0
  shift
  "$@" >"$output" || status=$?
  [ "$status" -eq 0 ] && return
  show "$output"
  echo "== ${1##*/} ended with exit status $status"
  exit "$status"
}

if [ -n "$into" ]; then
  cp "$into" copy.zcf
else
  cp "$here/empty.zcf" copy.zcf
fi

echo "== zcfdump $(basename "$from") > cities.csv"
run cities.csv "$ZCFDUMP" "$from"
show cities.csv

# Each city is one CSV record; a line that starts a record starts with its column 0 text.
echo "== sed: Norway becomes Norge, Valletta is left out"
sed -e 's/^Oslo,Norway,/Oslo,Norge,/' -e '/^Valletta,/d' cities.csv >edited.csv
diff cities.csv edited.csv | show || true

echo "== zcfload copy.zcf edited.csv"
run progress.txt "$ZCFLOAD" copy.zcf edited.csv
show progress.txt

echo "== zcfdump copy.zcf"
run result.csv "$ZCFDUMP" copy.zcf
show result.csv

if [ -z "$into" ]; then
  # Into an empty database the dump gives back exactly the text that was loaded.
  cmp -s edited.csv result.csv && echo "== same text as loaded"
fi
