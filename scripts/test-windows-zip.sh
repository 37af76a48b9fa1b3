#!/usr/bin/env bash
# The zip for Windows users: builds it with the README's command (the windows-zip preset),
# twice, and checks that both give the same bytes; unpacks it into a scratch folder, checks
# what it holds, and runs the unpacked tools under Wine on the bundled examples: the dump of
# the sample, a check of examples/cities.csv against it and a load of that text into a copy.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

source scripts/helpers.sh
rm -f build/windows-zip/zcftools-*-windows-x64.zip
quiet cmake --workflow --preset windows-zip
zip=$(ls build/windows-zip/zcftools-*-windows-x64.zip)
start_wine

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zcf-zip.XXXXXX")
trap 'rm -rf "$scratch"; stop_wine' EXIT

# Reproducible: made again from the same commit, its files newer, the zip is the same.
cp "$zip" "$scratch/first.zip"
touch build/windows-zip/dump/zcfdump.exe build/windows-zip/load/zcfload.exe \
  build/windows-zip/check/zcfcheck.exe
rm "$zip"
quiet cmake --build --preset windows-zip
cmp -s "$zip" "$scratch/first.zip" || fail "two builds of the zip differ"

(cd "$scratch" && cmake -E tar xf "$root/$zip")
folder=$scratch/$(basename "$zip" .zip)
want=(LICENSE README-Windows.txt README.md empty.zcf sample.zcf zcfcheck.exe zcfdump.exe zcfload.exe)
have=$(cd "$folder" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$have" = "$(printf '%s\n' "${want[@]}" | sort | tr '\n' ' ')" ] ||
  fail "the zip holds '$have', not '${want[*]}'"
cmp -s "$folder/README.md" README.md || fail "the zip's README is not this checkout's"
cmp -s "$folder/sample.zcf" examples/sample.zcf || fail "the zip's sample.zcf differs from examples/sample.zcf"
cmp -s "$folder/empty.zcf" examples/empty.zcf || fail "the zip's empty.zcf differs from examples/empty.zcf"
# The text for Windows users: every line ends with CR LF.
{ [ "$(tr -cd '\n' <"$folder/README-Windows.txt" | wc -c)" -gt 0 ] &&
  ! grep -qv $'\r$' "$folder/README-Windows.txt"; } ||
  fail "README-Windows.txt has lines without CR LF"

# Run from the unpacked folder, as a user would after unzipping; held against the Linux
# tools on the same files.
linux=$root/build/ci-gcc
quiet cmake --preset ci-gcc
quiet cmake --build --preset ci-gcc
mkdir "$scratch/linux" "$scratch/windows"
for side in linux windows; do
  cp examples/sample.zcf examples/cities.csv "$scratch/$side/"
done
# The check first, before the load changes the file; from the folder of the files, since its
# report names them as given.
check_cities() {
  local status=0
  "$@" sample.zcf cities.csv >check.out </dev/null || status=$?
  echo "$status" >check.status
}
(cd "$scratch/linux" && check_cities "$linux/check/zcfcheck")
(cd "$scratch/windows" && check_cities "$wine" "$folder/zcfcheck.exe")
(
  cd "$scratch/linux"
  "$linux/dump/zcfdump" sample.zcf >sample.out
  "$linux/load/zcfload" sample.zcf cities.csv >load.out
  "$linux/dump/zcfdump" sample.zcf >loaded.out
)
(
  cd "$folder"
  "$wine" zcfdump.exe ../windows/sample.zcf >../windows/sample.out </dev/null
  "$wine" zcfload.exe ../windows/sample.zcf ../windows/cities.csv >../windows/load.out </dev/null
  "$wine" zcfdump.exe ../windows/sample.zcf >../windows/loaded.out </dev/null
) || fail "a tool of the zip ended with $?"
for file in sample.out check.out check.status load.out loaded.out sample.zcf; do
  cmp -s "$scratch/linux/$file" "$scratch/windows/$file" ||
    fail "$file from the zip's tools differs from the Linux tools' one"
done
[ "$(grep -c '^importing ' "$scratch/windows/load.out")" -eq 5 ] || fail "not five cities loaded"
[ "$(tail -n 1 "$scratch/windows/check.out")" = \
  "zcfload would import 5 cities (2 with notes) and end with status 0." ] ||
  fail "the zip's zcfcheck does not foresee the five cities"

finish "zip $(basename "$zip"): the same bytes twice; ${want[*]}; tools run from it"
