#!/usr/bin/env bash
# Runs Debian's package checker on a .deb with every tag level on. Any error or warning fails
# the test, and so does a note (info or pedantic tag) that the list of notes left
# in the package, in docs/packaging.md, does not name.
#   bash scripts/test-lintian.sh PACKAGE.deb
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$1

# Tags go to standard output; standard error, shown only on a failure, holds lintian's own
# complaints, such as that it would rather not run as root (CI runs as root).
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
status=0
tags=$(lintian --pedantic --display-info --fail-on error,warning "$deb" 2>"$errors") ||
  status=$?
if [ "$status" -ne 0 ]; then
  echo "$tags"
  cat "$errors"
  echo "FAIL: lintian finds errors or warnings in $(basename "$deb")"
  exit 1
fi

notes=$(awk '$1 == "I:" || $1 == "P:" || $1 == "X:" { print $3 }' <<<"$tags" | sort -u)
for tag in $notes; do
  grep -qF "\`$tag\`" docs/packaging.md || {
    echo "FAIL: lintian note $tag is not explained in docs/packaging.md"
    status=1
  }
done
[ "$status" -eq 0 ] || { echo "$tags"; exit 1; }
echo "lintian: no errors or warnings; notes left: ${notes//$'\n'/ }"
