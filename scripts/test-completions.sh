#!/usr/bin/env bash
# The shell completions where the shells find them:
#  - installed as README.md says, with `cmake --install BUILD --prefix
#    ~/.local` into a scratch home: bash (with the bash-completion package),
#    zsh (with the fpath line of README.md in ~/.zshrc) and fish each complete
#    `knowledge-sanitize -k` to -knowledge-file, and none of them does
#    before the install;
#  - installed under /usr (the .deb) and /usr/local (into a scratch DESTDIR):
#    each file lies in a folder that the shell reads there, fish under
#    /usr/local with /usr/local/share in XDG_DATA_DIRS, as README.md says.
# Needs bash-completion, zsh and fish (scripts/install-deps.sh --shells).
#
#   scripts/test-completions.sh [BUILD]     # default build/
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bash_completion=/usr/share/bash-completion/bash_completion
for shell in zsh fish; do
  command -v "$shell" >/dev/null || { echo "test-completions: $shell is needed (scripts/install-deps.sh --shells)" >&2; exit 1; }
done
[[ -f $bash_completion ]] || { echo "test-completions: bash-completion is needed (scripts/install-deps.sh --shells)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/ks-completions.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "test-completions: $*" >&2
  exit 1
}

# The scratch home: zsh's startup file as README.md has it, nothing else.
home=$work/home
mkdir -p "$home"
cat >"$home/.zshrc" <<'EOF'
fpath=(~/.local/share/zsh/site-functions $fpath)
autoload -Uz compinit && compinit
EOF
in_home() { env -i HOME="$home" PATH="$home/.local/bin:/usr/bin:/bin" TERM=dumb "$@" </dev/null; }

# What each shell completes for `knowledge-sanitize -k`: bash the replies of
# the function that bash-completion loads for the command, zsh the function
# that compinit registered for it, fish its completions.
complete_bash() {
  in_home bash -c '. "$1"
    __load_completion knowledge-sanitize || exit 0
    COMP_WORDS=(knowledge-sanitize -k) COMP_CWORD=1 COMP_LINE="knowledge-sanitize -k" COMP_POINT=21
    $(complete -p knowledge-sanitize | sed -n "s/.* -F \([^ ]*\) .*/\1/p") knowledge-sanitize -k knowledge-sanitize
    printf "%s\n" "${COMPREPLY[@]}"' bash "$bash_completion"
}
complete_zsh() { in_home zsh -i -c 'print -r -- ${_comps[knowledge-sanitize]}' 2>/dev/null; }
complete_fish() { in_home fish -c 'complete -C "knowledge-sanitize -k"' | cut -f 1; }

for shell in bash zsh fish; do
  [[ -z $(complete_$shell) ]] || fail "$shell completes knowledge-sanitize before the install: $(complete_$shell)"
done
cmake --install "$build" --prefix "$home/.local" >/dev/null
for expected in "bash -knowledge-file" "zsh _knowledge-sanitize" "fish -knowledge-file"; do
  shell=${expected%% *}
  got=$(complete_$shell)
  [[ $got == "${expected#* }" ]] || fail "$shell, after cmake --install --prefix ~/.local, completes '$got'"
done

# The folders each shell reads under /usr and /usr/local.
zsh_path=$(env -i HOME="$home" zsh -f -c 'print -l $fpath')
fish_path=$(env -i HOME="$home" fish -c 'printf "%s\n" $fish_complete_path')
fish_local_path=$(env -i HOME="$home" XDG_DATA_DIRS=/usr/local/share:/usr/share fish -c 'printf "%s\n" $fish_complete_path')
bash_path=$(printf '%s/bash-completion/completions\n' /usr/local/share /usr/share)
for prefix in /usr /usr/local; do
  DESTDIR=$work/root cmake --install "$build" --prefix "$prefix" >/dev/null
  for f in bash:bash-completion/completions/knowledge-sanitize zsh:zsh/*/_knowledge-sanitize \
      fish:fish/vendor_completions.d/knowledge-sanitize.fish; do
    shell=${f%%:*}
    files=("$work/root$prefix"/share/${f#*:})
    [[ ${#files[@]} == 1 && -f ${files[0]} ]] || fail "the install under $prefix holds ${files[*]}"
    folder=$(dirname "${files[0]#"$work/root"}")
    paths=${shell}_path
    [[ $shell == fish && $prefix == /usr/local ]] && paths=fish_local_path
    grep -qxF "$folder" <<<"${!paths}" || fail "$shell does not read $folder, where the install under $prefix puts it"
  done
done
echo "== completions: found by bash, zsh and fish after an install into ~/.local; under /usr and /usr/local where they look"
