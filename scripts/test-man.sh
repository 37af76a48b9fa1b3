#!/usr/bin/env bash
# Renders each manual page as the build writes it (build/release/man/pages) with every groff
# warning on; any warning, a missing section, or a title line without the release's version
# and date (CHANGELOG.md's newest released entry, the project's version) fails the test.
# Pages may be named as arguments; the default is every page in man/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/helpers.sh

pages=("$@")
[ ${#pages[@]} -gt 0 ] || pages=(man/*.1)
quiet cmake --preset release
quiet cmake --build --preset release

# The newest entry but an "## [Unreleased]" one.
release=$(grep -m 1 '^## \[[^U]' CHANGELOG.md)
version=$(sed -n 's/^project(zcftools VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
[[ $release =~ ^'## ['([^]]+)'] - '([0-9]{4}-[0-9]{2}-[0-9]{2})$ ]] ||
  fail "CHANGELOG.md: the newest released entry's heading is not \"## [VERSION] - YYYY-MM-DD\""
[ "${BASH_REMATCH[1]}" = "$version" ] ||
  fail "CHANGELOG.md's newest release is ${BASH_REMATCH[1]}, CMakeLists.txt's $version"
date=${BASH_REMATCH[2]}

for source in "${pages[@]}"; do
  name=$(basename "$source" .1)
  page=build/release/man/pages/$name.1
  [ -f "$page" ] || { fail "$source: the build writes no $page"; continue; }
  warnings=$(groff -ww -z -man "$page" 2>&1 >/dev/null) || true
  [ -z "$warnings" ] || fail "$page: groff warnings:"$'\n'"$warnings"
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES CAVEATS; do
    grep -q "^\.SH \"\?$section\"\?\$" "$page" || fail "$page: no $section section"
  done
  title=".TH ${name^^} 1 $date \"zcftools $version\" \"User Commands\""
  [ "$(head -n 1 "$page")" = "$title" ] || fail "$page: the title line is not '$title'"
done
finish "man pages: no warnings; the release's version and date, $version of $date"
