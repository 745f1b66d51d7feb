#!/usr/bin/env bash
# Runs the tool on the bundled example store (as scripts/example.sh does)
# under Valgrind's memcheck and fails unless memcheck reports no error and no
# leak of any kind. Uses its own unoptimized build in build-valgrind/, since
# Valgrind cannot run a sanitizer build and reads debug information best at
# -O0. The identifier search launches rg as a child process; memcheck follows
# only the tool itself.
#
# Two reports come from the regular-expression library, not from the tool,
# and are suppressed, only where the library's own code is the top frame:
# its sparse sets read memory they never initialised (deliberately: they
# validate every slot against a dense index before trusting it), and it
# allocates a few empty objects once per process and never frees them
# ("still reachable"). Every other error and every other block left at exit,
# reachable or not, fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
command -v valgrind >/dev/null || { echo "valgrind-example: valgrind is not installed" >&2; exit 1; }
cmake -S . -B build-valgrind -DCMAKE_BUILD_TYPE=Debug -DKS_BUILD_TESTS=OFF >/dev/null
cmake --build build-valgrind -j"$(nproc)" --target knowledge-sanitize >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cat >"$out/re2.supp" <<'SUPP'
{
   re2-sparse-set-reads-uninitialised-slots-cond
   Memcheck:Cond
   obj:*/libre2.so*
}
{
   re2-sparse-set-reads-uninitialised-slots-value
   Memcheck:Value8
   obj:*/libre2.so*
}
{
   re2-empty-objects-made-once-per-process
   Memcheck:Leak
   match-leak-kinds: reachable
   fun:_Znwm
   obj:*/libre2.so*
   fun:__pthread_once_slow
   fun:_ZN3re23RE24Init*
}
SUPP
status=0
valgrind --tool=memcheck --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all \
  --track-origins=yes --suppressions="$out/re2.supp" --error-exitcode=99 --log-file="$out/memcheck.log" \
  ./build-valgrind/knowledge-sanitize \
  -archive-file examples/knowledge.archive.jsonl \
  -knowledge-file examples/knowledge.jsonl \
  -active-file "$out/knowledge.active.jsonl" \
  -audit-file "$out/knowledge.audit.jsonl" \
  -project-root examples/project || status=$?

grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|still reachable|suppressed:|All heap blocks were freed|in use at exit' \
  "$out/memcheck.log" | sed 's/^==[0-9]*== /   /'
if ((status != 0)); then
  echo "valgrind-example: the run failed (status $status); memcheck log:" >&2
  cat "$out/memcheck.log" >&2
  exit 1
fi
# The run must also have written both files; their exact bytes are checked by
# tests/e2e/example_test.cpp.
[ -s "$out/knowledge.active.jsonl" ] && [ -s "$out/knowledge.audit.jsonl" ] || {
  echo "valgrind-example: an output file is missing or empty" >&2
  exit 1
}
echo "valgrind-example: no memcheck error, no leak"
