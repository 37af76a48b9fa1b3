# bash completion for zcfdump and zcfload: file names for each argument the tool takes
# (zcfdump ZCFfile, zcfload ZCFfile TextFile), nothing after the last one.
_zcftools_complete() {
  local arguments=1
  [ "${1##*/}" = zcfload ] && arguments=2
  COMPREPLY=()
  ((COMP_CWORD <= arguments)) || return 0
  # Quoted and marked with a slash when a folder, as bash does for file names.
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "${COMP_WORDS[COMP_CWORD]}")
}
complete -F _zcftools_complete zcfdump zcfload
