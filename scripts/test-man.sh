#!/usr/bin/env bash
# Renders each manual page with every groff warning on; any warning, or a missing section,
# fails the test. Pages may be named as arguments; the default is every page in man/.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
pages=("$@")
[ ${#pages[@]} -gt 0 ] || pages=(man/*.1)
for page in "${pages[@]}"; do
  warnings=$(groff -ww -z -man "$page" 2>&1 >/dev/null) || true
  if [ -n "$warnings" ]; then
    echo "$page: groff warnings:"
    echo "$warnings"
    status=1
  fi
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES CAVEATS; do
    if ! grep -q "^\.SH \"\?$section\"\?\$" "$page"; then
      echo "$page: no $section section"
      status=1
    fi
  done
done
[ "$status" -eq 0 ] && echo "man pages: no warnings"
exit "$status"
