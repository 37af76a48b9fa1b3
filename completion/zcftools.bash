# bash completion for zcfdump, zcfload and zcfcheck: file names for each argument the tool
# takes (zcfdump ZCFfile, zcfload ZCFfile TextFile, zcfcheck [--preview] ZCFfile [TextFile]),
# nothing after the last one; zcfcheck's options before its files.
_zcftools_complete() {
  local word=${COMP_WORDS[COMP_CWORD]} arguments=1 files=$((COMP_CWORD - 1)) options=() i
  COMPREPLY=()
  case ${1##*/} in
    zcfload) arguments=2 ;;
    zcfcheck)
      arguments=2 files=0
      for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
          --help | --version) return 0 ;; # each stands alone
          -*) options+=("${COMP_WORDS[i]}") ;;
          *) files=$((files + 1)) ;;
        esac
      done
      if ((files == 0)) && [[ $word == -* ]]; then
        local offered=
        ((${#options[@]} == 0)) && offered='--preview --help --version'
        mapfile -t COMPREPLY < <(compgen -W "$offered" -- "$word")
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
