#!/usr/bin/env bash
# The zip for Windows users: builds it with the README's command (the windows-zip preset),
# twice, and checks that both give the same bytes; unpacks it into a scratch folder, checks
# what it holds, and runs the unpacked tools under Wine on the bundled examples: the dump of
# the sample, a check of examples/cities.csv against it and a load of that text into a copy;
# then the Command Prompt lines of the guide for Windows users, README-Windows.txt.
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
want=(LICENSE README-Windows.txt empty.zcf sample.zcf zcfcheck.exe zcfdump.exe zcfload.exe)
have=$(cd "$folder" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$have" = "$(printf '%s\n' "${want[@]}" | sort | tr '\n' ' ')" ] ||
  fail "the zip holds '$have', not '${want[*]}'"
# The guide names nothing that only the source or Linux has.
if grep -nE '\b(apt|apt-get|sudo|iconv|bash)\b|scripts/|docs/|build/|README\.md|\.sh\b' \
  "$folder/README-Windows.txt"; then
  fail "README-Windows.txt names the above, which the zip does not hold"
fi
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

# The guide's Command Prompt lines, "C:\zcftools> COMMAND", run in order as one batch file in
# a fresh copy of the folder, there holding also the database cities.zcf that the guide's
# everyday use edits (the sample) and more-cities.csv (examples/cities.csv); each must end
# with 0. Wine's cmd knows no code page 850, so chcp is left out.
guide=$scratch/guide
cp -r "$folder" "$guide"
cp examples/sample.zcf "$guide/cities.zcf"
cp examples/cities.csv "$guide/more-cities.csv"
sed -n 's/^  C:\\zcftools> //p' "$folder/README-Windows.txt" | grep -v '^chcp ' |
  while IFS= read -r command; do printf '%s\r\nif errorlevel 1 exit /b 1\r\n' "$command"; done \
    >"$guide/guide.bat"
[ "$(grep -c zcfload "$guide/guide.bat")" -ge 3 ] || fail "README-Windows.txt: no Command Prompt lines found"
(cd "$guide" && "$wine" cmd /c guide.bat >guide.out 2>&1 </dev/null) ||
  { tr -d '\r' <"$guide/guide.out"; fail "README-Windows.txt: a Command Prompt line failed"; }
# What those loads must give, made with the Linux tools: the sample's cities in a new
# database, then behind them the cities of examples/cities.csv.
(
  cd "$scratch/linux"
  "$linux/dump/zcfdump" "$root/examples/sample.zcf" >sample-dump.csv
  cp "$root/examples/empty.zcf" edited.zcf
  "$linux/load/zcfload" edited.zcf sample-dump.csv >/dev/null
  cat sample-dump.csv "$root/examples/cities.csv" >all-more.csv
  cp "$root/examples/empty.zcf" more.zcf
  "$linux/load/zcfload" more.zcf all-more.csv >/dev/null
)
for pair in new.zcf:edited.zcf cities-edited.zcf:edited.zcf cities-more.zcf:more.zcf; do
  cmp -s "$guide/${pair%%:*}" "$scratch/linux/${pair##*:}" ||
    fail "README-Windows.txt: ${pair%%:*} is not what the guide says it holds"
done
cmp -s "$guide/cities.zcf" examples/sample.zcf || fail "README-Windows.txt: the guide changed cities.zcf"

finish "zip $(basename "$zip"): the same bytes twice; ${want[*]}; tools run from it"
