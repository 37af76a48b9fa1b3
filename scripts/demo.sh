#!/usr/bin/env bash
# Builds the tools, dumps the bundled sample ZCF file and checks two texts against it, as
# before a load: examples/cities.csv, which would load as written, and a spreadsheet's save
# with a header row and a blank line. Installs only what the build needs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build >&2

# Whether the terminal takes UTF-8: the locale says so, or names it where the system lacks
# that locale.
utf8_terminal() {
  [ "$(locale charmap 2>/dev/null)" = UTF-8 ] && return
  local name=${LC_ALL:-${LC_CTYPE:-${LANG:-}}}
  name=${name,,}
  [[ $name == *utf-8* || $name == *utf8* ]]
}
# Asked before the helpers set the scripts' own locale: this is the caller's terminal.
utf8=0
utf8_terminal && utf8=1

# The build's output is shown only when it fails.
source scripts/helpers.sh
{ quiet cmake --preset release && quiet cmake --build --preset release; } >&2

# The sample's texts are in code page CP850; a UTF-8 terminal gets them converted, as in the
# README's tour.
dump=(build/release/dump/zcfdump examples/sample.zcf)
if [ "$utf8" -eq 1 ]; then
  echo "\$ ${dump[*]} | iconv -f CP850 -t UTF-8"
  "${dump[@]}" | iconv -f CP850 -t UTF-8
else
  echo "\$ ${dump[*]}"
  "${dump[@]}"
fi

# The checks change neither file. A status other than 0 is the check's answer, not a failure
# of the demo.
for text in examples/cities.csv examples/header-and-blank.csv; do
  echo
  echo "\$ build/release/check/zcfcheck examples/sample.zcf $text; echo \$?"
  status=0
  build/release/check/zcfcheck examples/sample.zcf "$text" || status=$?
  echo "$status"
done
