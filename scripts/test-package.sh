#!/usr/bin/env bash
# Builds the Debian package with the README's commands, twice, and checks that both give the
# same bytes; has lintian check it, extracts it into a scratch root and runs the tools
# installed there on the bundled examples and through a spreadsheet import; also checks what
# `cmake --install` puts where, and the bash completions.
#   bash scripts/test-package.sh [MACHINE]
# With a MACHINE (i686, armhf, aarch64), the same for the package of that machine, made by
# its cross preset release-MACHINE: its tools run under qemu-user, and the spreadsheet,
# which would only import the same text again, is left out.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/helpers.sh
machine=${1:-}
preset=release${machine:+-$machine}
build=build/$preset

quiet cmake --preset "$preset"
quiet cmake --build --preset "$preset"
rm -f "$build"/zcftools_*.deb
quiet bash -c "(cd $build && cpack -G DEB)"
deb=$(ls "$build"/zcftools_*.deb)
# The build's tools, and the emulator that runs them here (none for this machine's own).
mapfile -t tools <"$build/packaging/tools.txt"
mapfile -t emulator <"$build/packaging/emulator.txt"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Reproducible: a package made again from the same commit, its files newer, is the same.
cp "$deb" "$scratch/first.deb"
mapfile -t tool_files < <(tr ';' '\n' <"$build/packaging/tool-files.txt")
touch "${tool_files[@]}" "$build"/man/*.gz
quiet bash -c "(cd $build && cpack -G DEB)"
cmp -s "$deb" "$scratch/first.deb" || fail "two builds of the package differ"

bash scripts/test-lintian.sh "$deb" || fail "lintian"

dpkg-deb -x "$deb" "$scratch/root"
# As the README installs it just for the user.
(HOME=$scratch/home && cmake --install "$build" --prefix "$HOME/.local" >/dev/null)
mv "$scratch/home/.local" "$scratch/prefix"
for tool in "${tools[@]}"; do
  for file in bin/$tool share/man/man1/$tool.1.gz share/bash-completion/completions/$tool; do
    [ -f "$scratch/root/usr/$file" ] || fail "package lacks /usr/$file"
    [ -f "$scratch/prefix/$file" ] || fail "cmake --install puts no $file"
  done
  [ -x "$scratch/root/usr/bin/$tool" ] || fail "package: /usr/bin/$tool is not executable"
done
[ "$(dpkg-deb -f "$deb" Package)" = zcftools ] || fail "package name is not zcftools"
bash scripts/test-completion.sh "$scratch/root/usr/share/bash-completion/completions" ||
  fail "completion"

# The licence: as LICENSE in a plain install, inside Debian's copyright file in the package.
doc=$scratch/root/usr/share/doc/zcftools
cmp -s LICENSE "$scratch/prefix/share/doc/zcftools/LICENSE" ||
  fail "cmake --install puts no share/doc/zcftools/LICENSE"
[ -f "$doc/changelog.gz" ] || fail "package lacks the changelog"
# One version: the project's, in the package and its changelog (the build itself stops when
# CHANGELOG.md's newest released entry names another).
version=$(sed -n 's/^project(zcftools VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
[ "$(gzip -dc "$doc/changelog.gz" | head -n 1)" = "zcftools ($version) unstable; urgency=medium" ] ||
  fail "the package's changelog does not begin with $version"
licence_terms() { sed -n '/^Permission is hereby granted/,$p' LICENSE; }
copyright_terms() { sed -n '/^License: Expat$/,/^$/p' "$doc/copyright" | sed '1d; s/^ //; s/^\.$//'; }
cmp -s <(licence_terms) <(copyright_terms) || fail "the copyright file does not hold the terms of LICENSE"

bin=$scratch/root/usr/bin
if [ ${#emulator[@]} -gt 0 ]; then
  # The tools of another machine, as commands that run them under its emulator.
  [ "$(dpkg-deb -f "$deb" Architecture)" != "$(dpkg --print-architecture)" ] ||
    fail "the package of $machine is for this machine's architecture"
  mkdir "$scratch/emulated"
  for tool in "${tools[@]}"; do
    printf '#!/bin/sh\nexec %s "%s" "$@"\n' "${emulator[*]}" "$bin/$tool" >"$scratch/emulated/$tool"
    chmod +x "$scratch/emulated/$tool"
  done
  bin=$scratch/emulated
fi

# Texts of the sample are CP850 bytes: 201 is u with diaeresis, 241 i with acute.
sample_csv() {
  printf '%s\r\n' \
    "Oslo,Norway,'0150,'047,709,Oslo,59,10,23,CET,,," \
    $'Z\201rich,Switzerland,8001,\'041,421,ZH,47,8,408,CET,,,"Largest city of the country."' \
    "''s-Hertogenbosch,Netherlands,5211,'031,157,North Brabant,51,5,4,CET,,name begins with an apostrophe," \
    $'Reykjav\241k,Iceland,101,\'0354,139,Capital Region,64,-21,15,GMT,,,"Northernmost capital.\nGeothermal heating."' \
    "Valletta,Malta,VLT 1010,'0356,6,South Eastern,35,14,56,CET,,\"small, old, \"\"fortified\"\"\"," \
    "La Paz,Bolivia,,'0591,757,La Paz,-16,-68,3640,BOT,,,\"Seat of government; \"\"the highest capital\"\".\""
}

"$bin/zcfdump" examples/sample.zcf >"$scratch/sample.out" || fail "zcfdump ended with $?"
cmp -s "$scratch/sample.out" <(sample_csv) || fail "installed zcfdump: output differs from expected"

# examples/cities.csv as a spreadsheet saved it, read back as zcfdump writes it.
cities_csv() {
  printf '%s\r\n' \
    $'Krak\242w,Poland,30-001,\'012,780,Lesser Poland,50,20,219,CET,,,"Old town on the Vistula.\nCloth Hall on the main square."' \
    $'G\224teborg,Sweden,411 01,\'031,604,V\204stra G\224taland,58,12,12,CET,,,' \
    $'Besan\207on,France,25000,\'0381,116,Bourgogne-Franche-Comt\202,47,6,250,CET,,"citadel, river loop",' \
    $'A Coru\244a,Spain,15001,\'0981,247,Galicia,43,-8,21,CET,,,"Tower of Hercules, a ""Roman"" lighthouse."' \
    $'Li\212ge,Belgium,4000,\'04,197,Wallonia,51,6,66,CET,,,'
}
cp examples/sample.zcf "$scratch/sample.zcf"
# The check first: the load would take every city as written; the file stays as it was.
"$bin/zcfcheck" "$scratch/sample.zcf" examples/cities.csv >"$scratch/check.out" ||
  fail "installed zcfcheck ended with $?"
[ "$(tail -n 1 "$scratch/check.out")" = "zcfload would import 5 cities (2 with notes) and end with status 0." ] ||
  fail "installed zcfcheck: the last line is not the load's five cities"
cmp -s examples/sample.zcf "$scratch/sample.zcf" || fail "zcfcheck changed the file"
"$bin/zcfload" "$scratch/sample.zcf" examples/cities.csv >"$scratch/load.out" ||
  fail "zcfload ended with $?"
cmp -s "$scratch/load.out" <(printf 'importing %s\r\n' $'Krak\242w' $'G\224teborg' \
  $'Besan\207on' $'A Coru\244a' $'Li\212ge') || fail "installed zcfload: progress lines differ"
"$bin/zcfdump" "$scratch/sample.zcf" >"$scratch/loaded.out" || fail "zcfdump ended with $?"
cmp -s "$scratch/loaded.out" <(sample_csv; cities_csv) ||
  fail "sample with cities.csv loaded: dump differs from expected"
cmp -s examples/sample.zcf "$scratch/sample.zcf" && fail "zcfload left the file as it was"

# A new database from examples/empty.zcf: no cities, and after a load exactly the loaded ones.
"$bin/zcfdump" examples/empty.zcf >"$scratch/empty.out" || fail "zcfdump of empty.zcf ended with $?"
[ ! -s "$scratch/empty.out" ] || fail "zcfdump shows cities in empty.zcf"
cp examples/empty.zcf "$scratch/new.zcf"
"$bin/zcfload" "$scratch/new.zcf" examples/cities.csv >/dev/null || fail "zcfload into empty.zcf ended with $?"
"$bin/zcfdump" "$scratch/new.zcf" >"$scratch/new.out" || fail "zcfdump of the new database ended with $?"
cmp -s "$scratch/new.out" <(cities_csv) || fail "empty.zcf with cities.csv loaded: dump differs"

# A second run on the extended file stops in the scan: no end record any more.
"$bin/zcfload" "$scratch/sample.zcf" examples/cities.csv >"$scratch/again.out" && rc=0 || rc=$?
[ "$rc" -eq 100 ] || fail "second zcfload run: exit status $rc, not 100"
grep -q '^Runtime error 100 at ' "$scratch/again.out" || fail "second run: no report"
# zcfcheck sees it coming.
"$bin/zcfcheck" "$scratch/sample.zcf" >"$scratch/check-again.out" && rc=0 || rc=$?
[ "$rc" -eq 2 ] || fail "zcfcheck of the extended file: exit status $rc, not 2"
[ "$(tail -n 1 "$scratch/check-again.out")" = "zcfload would stop with status 100." ] ||
  fail "zcfcheck of the extended file: the last line is not the stop with 100"

ZCFDUMP=$bin/zcfdump ZCFLOAD=$bin/zcfload bash examples/roundtrip.sh >"$scratch/roundtrip.out" ||
  fail "examples/roundtrip.sh ended with $?"
tail -n 1 "$scratch/roundtrip.out" | grep -qx '== same text as loaded' ||
  fail "examples/roundtrip.sh: the loaded copy does not dump as the edited text"
# A step that fails shows the tool's own message and exit status.
ZCFDUMP=$bin/zcfdump ZCFLOAD=$bin/zcfload bash examples/roundtrip.sh "$scratch/missing.zcf" \
  >"$scratch/missing.out" && rc=0 || rc=$?
[ "$rc" -eq 2 ] || fail "examples/roundtrip.sh on a missing file: exit status $rc, not 2"
tail -n 2 "$scratch/missing.out" | cmp -s - <(printf '%s\n' \
  "ZCF file not found: $(realpath -m "$scratch/missing.zcf")" "== zcfdump ended with exit status 2") ||
  fail "examples/roundtrip.sh on a missing file: no message from zcfdump"

if [ ${#emulator[@]} -eq 0 ]; then
  bash scripts/test-spreadsheet.sh "$bin" || fail "spreadsheet"
fi

finish "package $(basename "$deb"): the same bytes twice; ${tools[*]} installed and" \
  "run${emulator[0]:+ under ${emulator[0]}}"
