#!/usr/bin/env bash
# Runs every command in the README's code blocks, exactly as written. The commands of the
# console blocks run in the checkout in order, and their output must be the lines the README
# shows below them. Each command of the other blocks is run here in the place it is meant
# for: the checkout, a scratch folder with tools on the PATH, a scratch home, a throwaway
# root. A command that this script does not know fails it, so a new one gets a check.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/helpers.sh

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zcf-readme.XXXXXX")
# The tour's files are in /tmp, as the README names them.
trap 'rm -rf "$scratch" /tmp/cities.zcf /tmp/new.zcf' EXIT
echo "== README commands"

# console COMMAND EXPECTED: runs a console block's command; its output (without the CR of
# the tools' line ends) must be EXPECTED.
console() {
  local out
  out=$(bash -c "$1" 2>&1 | tr -d '\r') || true
  [ "$out" = "$2" ] || {
    fail "README command: $1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$out") | head -n 20 || true
  }
}

# apt_install COMMAND: installs the package with COMMAND in a mount namespace whose /usr,
# /var and /etc are overlays on scratch folders, and runs the installed zcfdump there, so
# that the machine is left as it was. Needs root and the right to mount.
apt_install() {
  local layers=$scratch/layers
  if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
    echo "skipped: $1 (needs root and unshare, to install onto a throwaway layer)"
    skipped=$((skipped + 1))
    return
  fi
  mkdir -p "$layers"
  local status=0
  # shellcheck disable=SC2016 # the script's own arguments, expanded where it runs
  # The layers are on a tmpfs of the namespace's own: an overlay's upper layer must be on a
  # file system that can hold one, which the scratch folder's may not be.
  unshare --mount --fork bash -eu -c '
    mkdir -p "$1/tmpfs"
    mount -t tmpfs tmpfs "$1/tmpfs"
    for dir in usr var etc; do
      mkdir -p "$1/tmpfs/$dir/upper" "$1/tmpfs/$dir/work"
      mount -t overlay overlay \
        -o "lowerdir=/$dir,upperdir=$1/tmpfs/$dir/upper,workdir=$1/tmpfs/$dir/work" "/$dir"
    done
    touch "$1/mounted"
    eval "$2" </dev/null >"$1/apt.log" 2>&1
    /usr/bin/zcfdump examples/sample.zcf >"$1/installed.out"
  ' _ "$layers" "$1" 2>"$layers/unshare.log" || status=$?
  if [ ! -f "$layers/mounted" ]; then
    # As in a chroot, whose root is no mount point: unshare cannot keep its mounts apart.
    echo "skipped: $1 (cannot mount a throwaway layer here: $(head -n 1 "$layers/unshare.log"))"
    skipped=$((skipped + 1))
  elif [ "$status" -ne 0 ]; then
    cat "$layers/apt.log"
    fail "README command: $1 (status $status)"
  else
    cmp -s "$layers/installed.out" <(build/release/dump/zcfdump examples/sample.zcf) ||
      fail "README command: $1: the installed zcfdump dumps the sample otherwise"
  fi
}

# other COMMAND: one command of a block that is not a console one.
other() {
  local command=$1
  # shellcheck disable=SC2016 # the README's commands as text, "$HOME" in them
  case $command in
    'bash scripts/test.sh')
      # CI's command, which runs this script: .ci/run runs it as written.
      grep -qxF "$command" .ci/run || fail "README command: $command is not what .ci/run runs"
      ;;
    'bash scripts/demo.sh' | 'cmake --preset release && cmake --build --preset release' | \
      '(cd build/release && cpack -G DEB)' | 'bash scripts/setup.sh windows' | \
      'cmake --workflow --preset windows-zip')
      quiet bash -c "$command" || fail "README command: $command"
      ;;
    'cmake --install build/release --prefix "$HOME/.local"')
      (HOME=$scratch/home && quiet bash -c "$command") || fail "README command: $command"
      [ -x "$scratch/home/.local/bin/zcfdump" ] || fail "$command: no bin/zcfdump"
      ;;
    'cmake --install build/release')
      # As root it installs under /usr/local; here under a scratch DESTDIR.
      (export DESTDIR=$scratch/destdir && quiet bash -c "$command") ||
        fail "README command: $command"
      [ -x "$scratch/destdir/usr/local/bin/zcfdump" ] || fail "$command: no bin/zcfdump"
      ;;
    "xargs -d '\\n' rm -f -- < build/release/install_manifest.txt")
      # The uninstall of the last install: the list leaves DESTDIR out, so the install for
      # yourself is made again to be the last, in the scratch home. Run only when the list
      # names nothing outside the scratch folder.
      (HOME=$scratch/home && quiet cmake --install build/release --prefix "$HOME/.local") ||
        fail "README command: $command: cannot install again"
      if grep -qv "^$scratch/" build/release/install_manifest.txt; then
        fail "README command: $command: the list names files outside the scratch folder"
      else
        quiet bash -c "$command" || fail "README command: $command"
        [ -z "$(find "$scratch/home/.local" -type f)" ] || fail "$command: files are left"
      fi
      ;;
    'apt install ./build/release/zcftools_*_amd64.deb')
      apt_install "$command"
      ;;
    'zcfdump cities.zcf | iconv -f CP850 -t UTF-8 > cities-utf8.csv' | \
      'cp empty.zcf cities-edited.zcf' | \
      'iconv -f UTF-8 -t CP850 cities-utf8.csv > edited.csv && zcfload cities-edited.zcf edited.csv' | \
      'zcfdump cities-edited.zcf > all.csv && cat more-cities.csv >> all.csv' | \
      'cp empty.zcf cities-more.zcf && zcfload cities-more.zcf all.csv')
      # Everyday use: in a folder holding cities.zcf (the sample), a copy of empty.zcf and the
      # new cities, more-cities.csv (examples/cities.csv), with the tools on the PATH.
      if [ ! -d "$scratch/use" ]; then
        mkdir "$scratch/use"
        cp examples/sample.zcf "$scratch/use/cities.zcf"
        cp examples/empty.zcf "$scratch/use/"
        cp examples/cities.csv "$scratch/use/more-cities.csv"
      fi
      (cd "$scratch/use" && PATH=$root/build/release/dump:$root/build/release/load:$PATH &&
        quiet bash -c "$command") || fail "README command: $command"
      ;;
    'WINEDEBUG=-all /usr/lib/wine/wine64 build/windows-zip/dump/zcfdump.exe examples/sample.zcf')
      # In this checkout's Wine prefix, which the Windows tests made.
      (start_wine && bash -c "$command" >"$scratch/wine.out" 2>&1 </dev/null && stop_wine) ||
        fail "README command: $command"
      cmp -s "$scratch/wine.out" <(build/release/dump/zcfdump examples/sample.zcf) ||
        fail "README command: $command: not the Linux tool's output"
      ;;
    *)
      fail "a README command that no test runs: $command"
      ;;
  esac
}

# The blocks, in order. In a console block a line "$ COMMAND" is a command, and the lines
# up to the next one are its output.
lang='' command='' expected='' in_block=0 ran=0 skipped=0
while IFS= read -r line; do
  if [ "$in_block" -eq 0 ]; then
    [[ $line =~ ^\`\`\`([a-z]*)$ ]] || continue
    in_block=1 lang=${BASH_REMATCH[1]} command='' expected=''
    continue
  fi
  if [ "$line" = '```' ]; then
    [ -z "$command" ] || console "$command" "$expected"
    in_block=0
    continue
  fi
  if [ "$lang" = console ]; then
    if [[ $line == '$ '* ]]; then
      [ -z "$command" ] || console "$command" "$expected"
      command=${line#\$ } expected=''
      ran=$((ran + 1))
    else
      expected+=${expected:+$'\n'}$line
      [ -n "$command" ] || expected=$line
    fi
  elif [ -n "$line" ] && [[ $line != '#'* ]]; then
    other "$line"
    ran=$((ran + 1))
  fi
done <README.md
[ "$in_block" -eq 0 ] || fail "README.md: a code block without its end"

# Everyday use: the database stays as it was; the text, unedited here, loads into the copy
# of empty.zcf as the same cities; the later one holds them and then the new cities.
use=$scratch/use
dump=build/release/dump/zcfdump
cmp -s examples/sample.zcf "$use/cities.zcf" || fail "everyday use: cities.zcf has changed"
cmp -s <("$dump" examples/sample.zcf) <("$dump" "$use/cities-edited.zcf") ||
  fail "everyday use: cities-edited.zcf does not hold the database's cities"
cp examples/empty.zcf "$use/new-only.zcf"
build/release/load/zcfload "$use/new-only.zcf" examples/cities.csv >/dev/null
cmp -s <("$dump" examples/sample.zcf && "$dump" "$use/new-only.zcf") <("$dump" "$use/cities-more.zcf") ||
  fail "everyday use: cities-more.zcf does not hold the database's cities and then the new ones"

finish "README: $((ran - skipped)) commands run as written, $skipped skipped"
