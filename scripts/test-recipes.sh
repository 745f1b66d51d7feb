#!/usr/bin/env bash
# Runs the recipes of README.md as they are printed there, against a built
# binary, in scratch Git repositories:
#  - the pre-commit hook: no store, a store the commit does not include, a
#    staged store (cleaned and added), a line appended between the hook's
#    two runs (kept and committed), a run that would lose most of the store
#    (refused), and a commit of named paths (the note on partial commits);
#  - the CI step: a clean store, a stale one, a missing one, a failing run;
#  - the nightly script and its cron line, under cron's own environment: the
#    raw file rolled into the archive, which the tool never writes;
#  - the review commands on the bundled example, against the output printed
#    beside them;
#  - the undo commands, with lines appended since the last commit kept, and
#    the encoding check;
#  - the layout, the hook, the CI step and the nightly roll together, over a
#    week of notes, commits and nights: every note kept, the CI step green on
#    every commit, the store (archive and raw file) under version control.
# Each recipe is the fenced block after an HTML comment
# "<!-- recipe: NAME -->" (its printed output: "<!-- recipe-output: NAME -->");
# a missing block, or a marked block that this script does not run, fails.
#
#   scripts/test-recipes.sh [BINARY]     # default build/knowledge-sanitize
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
readme=$src/README.md
binary=$(realpath "${1:-build/knowledge-sanitize}")
[[ -x $binary ]] || { echo "test-recipes: no binary at $binary (build it first)" >&2; exit 1; }
for tool in git jq rg iconv; do
  command -v "$tool" >/dev/null || { echo "test-recipes: $tool is needed (scripts/install-deps.sh --recipes)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/ks-recipes.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "test-recipes: $*" >&2
  exit 1
}

# Prints the fenced block after the marker "<!-- $1: $2 -->" in README.md,
# without the indentation of its fence.
block() {
  awk -v marker="<!-- $1: $2 -->" '
    state == 0 { line = $0; gsub(/^ +| +$/, "", line); if (line == marker) state = 1; next }
    state == 1 && /^ *$/ { next }
    state == 1 && /^ *```/ { state = 2; match($0, /^ */); indent = RLENGTH; next }
    state == 1 { exit 1 }
    state == 2 && /^ *```/ { state = 3; exit }
    state == 2 { print substr($0, indent + 1) }
    END { if (state != 3) exit 1 }' "$readme" || fail "README.md has no fenced block after <!-- $1: $2 -->"
}

tested="layout pre-commit ci nightly-script nightly-cron review review-symbols undo-commit undo encoding"
while read -r name; do
  [[ " $tested " == *" $name "* ]] || fail "README.md's recipe $name is not run by this script"
done < <(sed -n 's/^ *<!-- recipe: \([a-z-]*\) -->$/\1/p' "$readme")
for name in $tested; do block recipe "$name" >/dev/null; done

# The binary first on PATH, then the system's (rg, jq, git).
mkdir "$work/bin"
ln -s "$binary" "$work/bin/knowledge-sanitize"
export PATH="$work/bin:/usr/local/bin:/usr/bin:/bin"
export GIT_CONFIG_GLOBAL=$work/gitconfig GIT_CONFIG_NOSYSTEM=1
git config --global user.name recipes
git config --global user.email recipes@example.invalid
git config --global init.defaultBranch main

# The project of every scratch repository: three files the entries name.
project_files() {
  mkdir -p src docs
  echo 'def main(): pass' >src/app.py
  echo 'def helper(): pass' >src/util.py
  echo '# Guide' >docs/guide.md
}
entry() { # key, content, ts
  printf '{"key":"%s","type":"fact","content":"%s","ts":%s}\n' "$1" "$2" "$3"
}
# Four lines; one names a file that is gone, so a run keeps three.
store_one_stale() {
  entry app "The entry point is src/app.py." 1
  entry util "Helpers live in src/util.py and docs/guide.md." 2
  entry deploys "Deploys happen on Tuesdays." 3
  entry cache "The cache lived in src/cache.py." 4
}
# Four lines; three name files that are gone, so a run keeps one.
store_mostly_stale() {
  entry app "The entry point is src/app.py." 1
  entry a "See src/a.py." 2
  entry b "See src/b.py." 3
  entry c "See src/c.py." 4
}
new_repo() { # folder
  mkdir -p "$1"
  cd "$1"
  git init -q
  project_files
}
lines() { grep -c . "$1" || true; }

echo "== pre-commit hook"
hook=$work/pre-commit
block recipe pre-commit >"$hook"
chmod +x "$hook"

# No store in the repository: the commit goes through.
new_repo "$work/hook-none"
cp "$hook" .git/hooks/pre-commit
git add -A
git commit -qm first || fail "pre-commit: a commit in a repository without a store failed"

# A store that the commit does not include stays as it is, unstaged.
new_repo "$work/hook-unstaged"
cp "$hook" .git/hooks/pre-commit
mkdir .store
store_one_stale >.store/knowledge.jsonl
git add -A
git commit -qm first --no-verify
entry later "Written after the commit." 5 >>.store/knowledge.jsonl
cp .store/knowledge.jsonl "$work/unstaged.before"
echo change >>docs/guide.md
git add docs/guide.md
git commit -qm second || fail "pre-commit: a commit without the store failed"
cmp -s .store/knowledge.jsonl "$work/unstaged.before" || fail "pre-commit: a store not in the commit was changed"
[[ $(git status --porcelain -- .store) == " M .store/knowledge.jsonl" ]] ||
  fail "pre-commit: a store not in the commit was staged: $(git status --porcelain)"
[[ ! -e .store/knowledge.audit.jsonl ]] || fail "pre-commit: the hook ran for a commit without the store"

# A staged store is cleaned, and the cleaned store is what the commit holds.
new_repo "$work/hook-staged"
cp "$hook" .git/hooks/pre-commit
mkdir .store
store_one_stale >.store/knowledge.jsonl
git add -A
git commit -qm first || fail "pre-commit: the commit of a staged store failed"
[[ $(lines .store/knowledge.jsonl) == 3 ]] || fail "pre-commit: the cleaned store holds $(lines .store/knowledge.jsonl) lines, not 3"
grep -q '"local_status":"active"' .store/knowledge.jsonl || fail "pre-commit: the store was not cleaned"
git show HEAD:.store/knowledge.jsonl | cmp -s - .store/knowledge.jsonl ||
  fail "pre-commit: the commit does not hold the cleaned store"
[[ -z $(git status --porcelain -- .store/knowledge.jsonl) ]] || fail "pre-commit: the store differs from the commit"
jq -e 'select(.action == "summary") | .summary.stale_candidate == 1' .store/knowledge.audit.jsonl >/dev/null ||
  fail "pre-commit: the audit file has no summary with one stale entry"

# A line that a tool appends to the store after the hook's first run is in the
# store and in the commit afterwards. The tool here: a knowledge-sanitize first
# on PATH that runs the real one and then, the first time only, appends a line.
new_repo "$work/hook-appended"
cp "$hook" .git/hooks/pre-commit
mkdir .store "$work/appender-bin"
cat >"$work/appender-bin/knowledge-sanitize" <<EOF
#!/bin/sh
"$binary" "\$@" || exit
[ -e "$work/appended" ] && exit 0
: >"$work/appended"
printf '%s\n' '$(entry late "Appended after the first run, see src/app.py." 9)' >>.store/knowledge.jsonl
EOF
chmod +x "$work/appender-bin/knowledge-sanitize"
store_one_stale >.store/knowledge.jsonl
git add -A
PATH=$work/appender-bin:$PATH git commit -qm first || fail "pre-commit: the commit with a line appended failed"
[[ -e $work/appended ]] || fail "pre-commit: the appending tool did not run"
[[ $(jq -r .key .store/knowledge.jsonl | tr '\n' ' ') == "app util deploys late " ]] ||
  fail "pre-commit: with a line appended after the first run the store holds $(jq -r .key .store/knowledge.jsonl | tr '\n' ' ')"
git show HEAD:.store/knowledge.jsonl | cmp -s - .store/knowledge.jsonl ||
  fail "pre-commit: the commit does not hold the store with the appended line"

# A run that would keep fewer than half of the lines is refused.
new_repo "$work/hook-refused"
cp "$hook" .git/hooks/pre-commit
mkdir .store
store_mostly_stale >.store/knowledge.jsonl
cp .store/knowledge.jsonl "$work/refused.before"
git add -A
if git commit -qm first 2>"$work/refused.err"; then fail "pre-commit: a run that loses most of the store was not refused"; fi
grep -q '^knowledge-sanitize pre-commit hook: the cleaned store would keep 1 of 4 lines;' "$work/refused.err" ||
  fail "pre-commit: the refusal says: $(cat "$work/refused.err")"
cmp -s .store/knowledge.jsonl "$work/refused.before" || fail "pre-commit: a refused run changed the store"
git rev-parse -q --verify HEAD >/dev/null && fail "pre-commit: a refused run was committed"

# A commit of named paths: the commit holds the cleaned store, the index the
# store as it was staged, until git add puts it right (the README's note).
new_repo "$work/hook-partial"
cp "$hook" .git/hooks/pre-commit
mkdir .store
git add -A
git commit -qm first
store_one_stale >.store/knowledge.jsonl
git add .store/knowledge.jsonl
git commit -qm store .store/knowledge.jsonl || fail "pre-commit: git commit PATH failed"
[[ $(git show HEAD:.store/knowledge.jsonl | grep -c local_status) == 3 ]] ||
  fail "pre-commit: git commit PATH did not commit the cleaned store"
[[ $(git status --porcelain -- .store/knowledge.jsonl) == "MM .store/knowledge.jsonl" ]] ||
  fail "pre-commit: after git commit PATH the status is '$(git status --porcelain -- .store/knowledge.jsonl)', not MM"
git add .store/knowledge.jsonl
[[ -z $(git status --porcelain -- .store/knowledge.jsonl) ]] || fail "pre-commit: git add did not put the index right"

echo "== CI step"
block recipe ci >"$work/ci.sh"
new_repo "$work/ci"
mkdir .store
# Clean: no stale entry.
store_one_stale | grep -v '"cache"' >.store/knowledge.jsonl
bash "$work/ci.sh" >/dev/null 2>"$work/ci.err" || fail "ci: a clean store fails: $(cat "$work/ci.err")"
# Stale: the step fails and names the entry.
store_one_stale >.store/knowledge.jsonl
if bash "$work/ci.sh" >/dev/null 2>"$work/ci.err"; then fail "ci: a stale store passes"; fi
[[ $(cat "$work/ci.err") == "1 entries name only files that no longer exist:
  cache: src/cache.py" ]] || fail "ci: a stale store prints: $(cat "$work/ci.err")"
# Missing store.
rm .store/knowledge.jsonl
if bash "$work/ci.sh" >/dev/null 2>&1; then fail "ci: a missing store passes"; fi
# A failing run: a line of more than 1 MiB.
head -c 1100000 /dev/zero | tr '\0' a >.store/knowledge.jsonl
if bash "$work/ci.sh" >/dev/null 2>"$work/ci.err"; then fail "ci: a failing run passes"; fi
grep -q 'token too long' "$work/ci.err" || fail "ci: a failing run prints: $(cat "$work/ci.err")"

echo "== nightly script and cron line"
new_repo "$work/nightly"
mkdir .store
block recipe nightly-script >.store/nightly.sh
entry old "Kept from last year." 1 | tr -d '\n' >.store/knowledge.archive.jsonl  # no final line feed
{ entry app "The entry point is src/app.py." 2; entry deploys "Deploys happen on Tuesdays." 3; } >.store/knowledge.jsonl
{ cat .store/knowledge.archive.jsonl; echo; cat .store/knowledge.jsonl; } >"$work/archive.expected"
# Cron's own environment: PATH=/usr/bin:/bin, HOME, LOGNAME, SHELL; the tool
# installed without root into ~/.local/bin of that home. The line as printed,
# with the scratch project in place of /srv/project.
home=$work/home
mkdir -p "$home/.local/bin"
cp "$binary" "$home/.local/bin/knowledge-sanitize"
cron_line=$(block recipe nightly-cron)
[[ $(wc -l <<<"$cron_line") == 1 ]] || fail "nightly-cron: the block is not one crontab line"
command=$(sed -E 's/^([^ ]+ +){5}//' <<<"$cron_line")
command=${command//\/srv\/project/$work/nightly}
cron() { (cd "$home" && env -i HOME="$home" LOGNAME=recipes SHELL=/bin/sh PATH=/usr/bin:/bin /bin/sh -c "$1"); }
# Without the line's PATH the tool is not found (unless the system has one).
if ! env -i PATH=/usr/bin:/bin sh -c 'command -v knowledge-sanitize' >/dev/null; then
  if cron "sh $work/nightly/.store/nightly.sh" 2>/dev/null; then
    fail "nightly-cron: the script found the tool on cron's PATH without the line's PATH"
  fi
fi
# Start again from the fixture: the run above may have rolled it already.
entry old "Kept from last year." 1 | tr -d '\n' >.store/knowledge.archive.jsonl
{ entry app "The entry point is src/app.py." 2; entry deploys "Deploys happen on Tuesdays." 3; } >.store/knowledge.jsonl
rm -f .store/knowledge.active.jsonl .store/knowledge.audit.jsonl
cron "$command" || fail "nightly-cron: the line failed"
cmp -s .store/knowledge.archive.jsonl "$work/archive.expected" ||
  fail "nightly: the archive is not the old archive followed by the raw file"
[[ -f .store/knowledge.jsonl && ! -s .store/knowledge.jsonl && ! -e .store/knowledge.rolling.jsonl ]] ||
  fail "nightly: the raw file was not rolled, or not left in place empty"
[[ $(jq -r .key .store/knowledge.active.jsonl | tr '\n' ' ') == "old app deploys " ]] ||
  fail "nightly: the active file holds $(jq -r .key .store/knowledge.active.jsonl | tr '\n' ' ')"
# The next night: a new raw file, rolled after the first.
entry later "Written during the day." 4 >.store/knowledge.jsonl
cat .store/knowledge.jsonl >>"$work/archive.expected"
cron "$command" || fail "nightly-cron: the second night failed"
cmp -s .store/knowledge.archive.jsonl "$work/archive.expected" || fail "nightly: the second roll is not appended"
[[ $(jq -r .key .store/knowledge.active.jsonl | tr '\n' ' ') == "old app deploys later " ]] ||
  fail "nightly: the second active file holds $(jq -r .key .store/knowledge.active.jsonl | tr '\n' ' ')"
# A roll that stopped after the move is finished by the next run.
entry again "Written the next day." 5 >.store/knowledge.rolling.jsonl
cat .store/knowledge.rolling.jsonl >>"$work/archive.expected"
cron "$command" || fail "nightly-cron: the run after a stopped roll failed"
cmp -s .store/knowledge.archive.jsonl "$work/archive.expected" || fail "nightly: a stopped roll was not finished"

echo "== review commands on the bundled example"
mkdir -p "$work/review/.store"
cd "$work/review"
knowledge-sanitize -archive-file "$src/examples/knowledge.archive.jsonl" \
  -knowledge-file "$src/examples/knowledge.jsonl" -active-file .store/knowledge.active.jsonl \
  -audit-file .store/knowledge.audit.jsonl -project-root "$src/examples/project"
for name in review review-symbols; do
  got=$(sh -c "$(block recipe "$name")")
  [[ $got == "$(block recipe-output "$name")" ]] || fail "$name: the commands print
$got
instead of what README.md shows:
$(block recipe-output "$name")"
done

echo "== undo"
new_repo "$work/undo"
mkdir .store
store_one_stale >.store/knowledge.jsonl
git add -A
git commit -qm first
knowledge-sanitize -knowledge-file .store/knowledge.jsonl -active-file .store/knowledge.jsonl \
  -audit-file "$work/undo.audit.jsonl" -project-root .
git diff --quiet -- .store/knowledge.jsonl && fail "undo: the run in place changed nothing"
out=$(sh -c "$(block recipe undo)")
[[ $out == *".store/knowledge.jsonl |"* ]] || fail "undo: git diff --stat printed: $out"
git show HEAD:.store/knowledge.jsonl | cmp -s - .store/knowledge.jsonl || fail "undo: the store was not restored"
# Lines appended since the last commit: committed first, so the undo keeps them.
entry later "Written after the commit." 5 >>.store/knowledge.jsonl
cp .store/knowledge.jsonl "$work/undo.before"
sh -c "$(block recipe undo-commit)" || fail "undo-commit: the commit failed"
[[ $(git log -1 --format=%s) == "knowledge: notes before a run in place" ]] || fail "undo-commit: no commit of the notes"
sh -c "$(block recipe undo-commit)" || fail "undo-commit: with nothing to commit it fails"
[[ $(git rev-list --count HEAD) == 2 ]] || fail "undo-commit: with nothing to commit it made a commit"
knowledge-sanitize -knowledge-file .store/knowledge.jsonl -active-file .store/knowledge.jsonl \
  -audit-file "$work/undo.audit.jsonl" -project-root .
sh -c "$(block recipe undo)" >/dev/null
cmp -s .store/knowledge.jsonl "$work/undo.before" || fail "undo: the lines appended since the last commit were lost"

echo "== encoding check"
mkdir -p "$work/encoding/.store"
cd "$work/encoding"
store_one_stale >"$work/utf8.jsonl"
# The claims of the README: UTF-16 makes every line invalid, a byte-order
# mark the first one.
invalid() { # store
  knowledge-sanitize -knowledge-file "$1" -active-file "$work/enc.active" -audit-file "$work/enc.audit"
  jq -r 'select(.action == "summary") | "\(.summary.invalid_json) invalid, \(.summary.active) active"' "$work/enc.audit"
}
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$work/utf8.jsonl"; } >"$work/utf16le.jsonl"
{ printf '\xfe\xff'; iconv -f UTF-8 -t UTF-16BE "$work/utf8.jsonl"; } >"$work/utf16be.jsonl"
{ printf '\xef\xbb\xbf'; cat "$work/utf8.jsonl"; } >"$work/bom.jsonl"
# (Without a root, three of the four entries are stale; little-endian UTF-16
# ends with a NUL byte after the last line feed, a fifth line.)
for expected in "utf16le 5 invalid, 0 active" "utf16be 4 invalid, 0 active"; do
  kind=${expected%% *}
  [[ "$kind $(invalid "$work/$kind.jsonl")" == "$expected" ]] ||
    fail "encoding: a $kind store reads as $(invalid "$work/$kind.jsonl")"
done
[[ $(invalid "$work/bom.jsonl") == "1 invalid, 1 active" ]] ||
  fail "encoding: a store with a byte-order mark reads as $(invalid "$work/bom.jsonl")"
for kind in utf16le utf16be bom utf8; do
  cp "$work/$kind.jsonl" .store/knowledge.jsonl
  sh -c "$(block recipe encoding)" >/dev/null
  cmp -s .store/knowledge.jsonl "$work/utf8.jsonl" || fail "encoding: a $kind store is not converted to the UTF-8 one"
  [[ ! -e .store/knowledge.utf8.jsonl ]] || fail "encoding: the converted file was left beside the store"
done
[[ $(invalid .store/knowledge.jsonl) == "0 invalid, 1 active" ]] ||
  fail "encoding: the converted store reads as $(invalid .store/knowledge.jsonl)"

echo "== a week of the hook, the CI step and the nightly roll together"
# One repository with the layout, the hook, the nightly script and its cron
# line: notes appended, commits of everything or of code alone, the CI step
# on a fresh clone of every commit, and a roll every night. A file that an
# archived note names is removed once: the CI step fails until the note is
# retired from the archive.
new_repo "$work/week"
echo 'def parse(): pass' >src/old.py
sh -c "$(block recipe layout)" || fail "layout: the commands failed"
for f in knowledge.active.jsonl knowledge.audit.jsonl knowledge.rolling.jsonl; do
  git check-ignore -q ".store/$f" || fail "layout: .store/$f is not ignored"
done
cp "$hook" .git/hooks/pre-commit
block recipe nightly-script >.store/nightly.sh
night=$(sed -E 's/^([^ ]+ +){5}//' <<<"$cron_line")
night=${night//\/srv\/project/$work/week}
written=() # the key of every note, in the order written
note() { # day, number, content
  entry "d$1n$2" "$3" "$(($1 * 100 + $2))" >>.store/knowledge.jsonl
  written+=("d$1n$2")
}
keys() { jq -r .key "$@" | sort; }
ci_green() { # what was committed
  rm -rf "$work/week-ci"
  git clone -q "$work/week" "$work/week-ci"
  (cd "$work/week-ci" && bash "$work/ci.sh") >/dev/null 2>"$work/week-ci.err" ||
    fail "week: the CI step fails after $1: $(cat "$work/week-ci.err")"
}
ci_red() { # what, the message expected
  rm -rf "$work/week-ci"
  git clone -q "$work/week" "$work/week-ci"
  if (cd "$work/week-ci" && bash "$work/ci.sh") >/dev/null 2>"$work/week-ci.err"; then
    fail "week: the CI step passes after $1"
  fi
  [[ $(cat "$work/week-ci.err") == "$2" ]] || fail "week: the CI step prints after $1: $(cat "$work/week-ci.err")"
}
commit_all() { # what
  git add -A
  git commit -qm "$1" || fail "week: the commit of $1 failed"
  [[ -z $(git status --porcelain) ]] || fail "week: after the commit of $1: $(git status --porcelain)"
  ci_green "$1"
}
commit_code() { # what
  echo "$1" >>docs/guide.md
  git add docs/guide.md
  git commit -qm "$1" || fail "week: the commit of $1 failed"
  ci_green "$1"
}
nightly() { # day
  cron "$night" || fail "week: night $1 failed"
  [[ -f .store/knowledge.jsonl && ! -s .store/knowledge.jsonl && ! -e .store/knowledge.rolling.jsonl ]] ||
    fail "week: night $1 did not leave the raw file in place, empty"
  [[ $(keys .store/knowledge.active.jsonl) == "$(printf '%s\n' "${written[@]}" | sort)" ]] ||
    fail "week: after night $1 the active file lacks $(comm -13 <(keys .store/knowledge.active.jsonl) \
      <(printf '%s\n' "${written[@]}" | sort) | tr '\n' ' ')"
}
commit_all "the project and the store"
for day in 1 2 3 4 5 6 7; do
  note "$day" 1 "Day $day: the entry point is src/app.py."
  note "$day" 2 "Day $day: helpers live in src/util.py."
  case $day in
    2) commit_all "day 2, morning"; note 2 3 "Day 2: deploys wait for the guide in docs/guide.md." ;;
    1) note 1 3 "Day 1: the old parser is in src/old.py." ;;
    3) commit_all "day 3"; note 3 3 "Day 3: a note written after the last commit." ;;
    4)
      commit_all "day 4"
      git rm -q src/old.py
      git commit -qm "day 4: src/old.py removed"
      ci_red "the removal of src/old.py" "1 entries name only files that no longer exist:
  d1n3: src/old.py"
      grep -v '"key":"d1n3"' .store/knowledge.archive.jsonl >"$work/retired" || true
      cat "$work/retired" >.store/knowledge.archive.jsonl
      mapfile -t written < <(printf '%s\n' "${written[@]}" | grep -vx d1n3)
      commit_all "the note on src/old.py retired"
      ;;
    5) commit_code "day 5, code alone" ;;
    6) ;; # no commit at all
  esac
  [[ $day == [3-6] ]] || commit_all "day $day"
  nightly "$day"
done
commit_all "the last night's roll"
[[ $( (git show HEAD:.store/knowledge.archive.jsonl; git show HEAD:.store/knowledge.jsonl) | keys) == \
  "$(printf '%s\n' "${written[@]}" | sort)" ]] || fail "week: the committed store does not hold every note"
[[ -z $(git log --diff-filter=D --name-only --format= -- .store) ]] ||
  fail "week: a commit deleted $(git log --diff-filter=D --name-only --format= -- .store)"
[[ $(git ls-files .store | tr '\n' ' ') == ".store/knowledge.archive.jsonl .store/knowledge.jsonl .store/nightly.sh " ]] ||
  fail "week: version control holds $(git ls-files .store | tr '\n' ' ')"

echo "== README recipes: all run as printed ($tested)"
