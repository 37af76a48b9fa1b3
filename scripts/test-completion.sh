#!/usr/bin/env bash
# Checks the bash completions installed in a folder (share/bash-completion/completions):
# each tool's file, sourced in a bare bash, completes file names for the tool's arguments
# and nothing after them; zcfcheck's options where it takes them.
#   bash scripts/test-completion.sh COMPLETIONS_FOLDER
set -euo pipefail
folder=$(realpath "$1")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/my dir"
touch "$scratch/a.zcf" "$scratch/b.csv"

# complete_words FILE COMMAND WORD...: the completions of the last WORD, one per line, sorted.
complete_words() {
  local file=$1
  shift
  (cd "$scratch" && bash --norc --noprofile -c '
    source "$0"
    registered=$(complete -p "${1##*/}")
    function=${registered#*-F }
    function=${function%% *}
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort' "$file" "$@")
}

status=0
# tool|words after the tool|completions, joined by ";"
cases=(
  "zcfdump||a.zcf;b.csv;my dir"
  "zcfdump|a|a.zcf"
  "zcfdump|a.zcf |"
  "zcfload|m|my dir"
  "zcfload|a.zcf b|b.csv"
  "zcfload|a.zcf b.csv |"
  "/usr/bin/zcfload|a.zcf |a.zcf;b.csv;my dir"
  "zcfcheck||a.zcf;b.csv;my dir"
  "zcfcheck|-|--help;--preview;--version"
  "zcfcheck|--p|--preview"
  "zcfcheck|--preview |a.zcf;b.csv;my dir"
  "zcfcheck|--preview -|"
  "zcfcheck|a.zcf --p|--preview"
  "zcfcheck|a.zcf b.csv -|--preview"
  "zcfcheck|-- -|"
  "zcfcheck|-- a.zcf b|b.csv"
  "zcfcheck|--preview a.zcf b|b.csv"
  "zcfcheck|--preview a.zcf b.csv |"
  "zcfcheck|a.zcf b.csv |"
  "zcfcheck|--help |"
  "/usr/bin/zcfcheck|--version |"
)
for case in "${cases[@]}"; do
  IFS='|' read -r tool typed want <<<"$case"
  file=$folder/${tool##*/}
  [ -f "$file" ] || { echo "FAIL: no completion file for ${tool##*/} in $folder"; status=1; continue; }
  read -ra words <<<"$typed"
  [[ -z "$typed" || "$typed" == *" " ]] && words+=("")
  got=$(complete_words "$file" "$tool" "${words[@]}" | paste -sd ';')
  [ "$got" = "$want" ] || { echo "FAIL: $tool $typed<TAB>: got '$got', want '$want'"; status=1; }
done
[ "$status" -eq 0 ] && echo "completion: file names for each argument of the three tools, zcfcheck's options"
exit "$status"
