# bash completion for zcfdump, zcfload and zcfcheck: file names for each argument the tool
# takes (zcfdump ZCFfile, zcfload ZCFfile TextFile, zcfcheck [--preview] ZCFfile [TextFile]),
# nothing after the last one; zcfcheck's options too.
_zcftools_complete() {
  local word=${COMP_WORDS[COMP_CWORD]} arguments=1 files=$((COMP_CWORD - 1)) i
  COMPREPLY=()
  case ${1##*/} in
    zcfload) arguments=2 ;;
    zcfcheck)
      arguments=2 files=0
      local ended=0 preview=0
      for ((i = 1; i < COMP_CWORD; i++)); do
        case $ended:${COMP_WORDS[i]} in
          0:--help | 0:--version | 0:-h) return 0 ;; # each stands alone
          0:--) ended=1 ;;
          0:--preview) preview=1 ;;
          *) files=$((files + 1)) ;;
        esac
      done
      # Options anywhere before a "--": --preview once, --help and --version alone.
      if ((ended == 0)) && [[ $word == -* ]]; then
        local offered=()
        ((preview == 0)) && offered+=(--preview)
        ((COMP_CWORD == 1)) && offered+=(--help --version)
        mapfile -t COMPREPLY < <(compgen -W "${offered[*]}" -- "$word")
        return 0
      fi
      ;;
  esac
  ((files < arguments)) || return 0
  # Quoted and marked with a slash when a folder, as bash does for file names.
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$word")
}
complete -F _zcftools_complete zcfdump zcfload zcfcheck
