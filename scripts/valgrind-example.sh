#!/usr/bin/env bash
# Runs the tool on the bundled example store (as scripts/example.sh does)
# under Valgrind's memcheck and fails unless memcheck reports no error and no
# leak of any kind. Uses its own unoptimized build in build-valgrind/, since
# Valgrind cannot run a sanitizer build and reads debug information best at
# -O0. The identifier search launches rg as a child process; memcheck follows
# only the tool itself. Every error and every block left at exit, reachable
# or not, fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
bash scripts/install-deps.sh
command -v valgrind >/dev/null || { echo "valgrind-example: valgrind is not installed" >&2; exit 1; }
cmake -S . -B build-valgrind -DCMAKE_BUILD_TYPE=Debug -DKS_BUILD_TESTS=OFF >/dev/null
cmake --build build-valgrind -j"$(ks_jobs)" --target knowledge-sanitize >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
valgrind --tool=memcheck --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all \
  --track-origins=yes --error-exitcode=99 --log-file="$out/memcheck.log" \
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
