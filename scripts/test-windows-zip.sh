#!/usr/bin/env bash
# The zip for Windows users: builds it from the windows preset's build, unpacks it into a
# scratch folder, checks what it holds, and runs the unpacked tools under Wine on the
# bundled example: the dump of the sample, and a load of examples/cities.csv into a copy.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

source scripts/quiet.sh
quiet cmake --preset windows
quiet cmake --build --preset windows
out=build/windows/package
rm -rf "$out"
quiet cpack -G ZIP --config build/windows/CPackConfig.cmake -B "$root/$out"
zip=$(ls "$out"/zcftools-*-windows-x64.zip)
source scripts/wine.sh

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zcf-zip.XXXXXX")
trap 'rm -rf "$scratch"; stop_wine' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

(cd "$scratch" && cmake -E tar xf "$root/$zip")
folder=$scratch/$(basename "$zip" .zip)
want=(LICENSE README.md zcfdump.exe zcfload.exe)
have=$(cd "$folder" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$have" = "$(printf '%s\n' "${want[@]}" | sort | tr '\n' ' ')" ] ||
  fail "the zip holds '$have', not '${want[*]}'"
cmp -s "$folder/README.md" README.md || fail "the zip's README is not this checkout's"

# Run from the unpacked folder, as a user would after unzipping; held against the Linux
# tools on the same files.
linux=$root/build/ci-gcc
quiet cmake --preset ci-gcc
quiet cmake --build --preset ci-gcc
mkdir "$scratch/linux" "$scratch/windows"
for side in linux windows; do
  cp examples/sample.zcf examples/cities.csv "$scratch/$side/"
done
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
for file in sample.out load.out loaded.out sample.zcf; do
  cmp -s "$scratch/linux/$file" "$scratch/windows/$file" ||
    fail "$file from the zip's tools differs from the Linux tools' one"
done
[ "$(grep -c '^importing ' "$scratch/windows/load.out")" -eq 5 ] || fail "not five cities loaded"

[ "$status" -eq 0 ] && echo "zip $(basename "$zip"): ${want[*]}; tools run from it"
exit "$status"
