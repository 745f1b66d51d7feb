# bash completion for knowledge-sanitize                     -*- shell-script -*-
#
# Options as the tool lists them (one hyphen; two are accepted too), file
# names after the four file options, folder names after -project-root. Works
# with or without the bash-completion package.

_knowledge_sanitize() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev="" name i
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # bash splits "-option=value" at the "=" (COMP_WORDBREAKS): the option is
  # then one word before the "=".
  if [[ $cur == "=" ]]; then
    cur=""
  elif [[ $prev == "=" && COMP_CWORD -gt 1 ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  # Nothing follows "--" or the first argument that is not an option: the
  # tool ignores the rest.
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && return 0
  done
  name=${prev#-}
  name=${name#-}
  case $name in
    knowledge-file | archive-file | active-file | audit-file)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return 0
      ;;
    project-root)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return 0
      ;;
  esac
  local options="-knowledge-file -archive-file -active-file -audit-file -project-root -h --version"
  if [[ $cur == --* ]]; then
    options="--knowledge-file --archive-file --active-file --audit-file --project-root --help --version"
  fi
  if [[ -z $cur || $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  fi
  return 0
}
complete -F _knowledge_sanitize knowledge-sanitize
