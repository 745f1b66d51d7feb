#!/usr/bin/env bash
# Generates a large knowledge store (1 GB by default) with bench/generate.py
# into a temporary directory, runs the tool on it once (Release build in
# build-large/) and reports wall time, CPU time and peak memory against the
# input size, and whether the seven counters match what the generator put in.
# Not part of the test suite: it needs several GB of disk (input plus output)
# and, with the current implementation, several GB of memory.
#
#   scripts/large-run.sh                 # 1000 MB (10^6 bytes) store
#   LARGE_MB=200 scripts/large-run.sh    # another size
#   LARGE_DIR=/big/disk scripts/large-run.sh   # where the store goes
#   LARGE_KEEP=1 scripts/large-run.sh    # keep the store and outputs
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
repo=$(pwd)
mb=${LARGE_MB:-1000}
py=${PYTHON:-python3}

cmake -S . -B build-large -DCMAKE_BUILD_TYPE=Release -DKS_BUILD_TESTS=OFF >/dev/null
cmake --build build-large -j"$(ks_jobs)" --target knowledge-sanitize >/dev/null
tool=$repo/build-large/knowledge-sanitize

work=$(mktemp -d "${LARGE_DIR:-${TMPDIR:-/tmp}}/ks-large.XXXXXX")
if [[ ${LARGE_KEEP:-0} != 1 ]]; then trap 'rm -rf "$work"' EXIT; fi
echo "== generating a ${mb} MB store in $work"
gen_start=$(date +%s)
"$py" bench/generate.py "$work/store" --mb "$mb" --seed 1 --symbols 0 >/dev/null
echo "   generated in $(($(date +%s) - gen_start)) s"

archive=$work/store/archive.jsonl
raw=$work/store/knowledge.jsonl
in_bytes=$(($(stat -c %s "$archive") + $(stat -c %s "$raw")))
echo "== running the tool on $(awk -v b="$in_bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB ($(wc -l <"$archive") + $(wc -l <"$raw") lines)"
# measure.py prints: wall seconds, peak RSS in kB (the child's ru_maxrss),
# CPU seconds, exit status.
read -r wall rss_kb cpu rc < <("$py" bench/measure.py exec -- "$tool" \
  -archive-file "$archive" -knowledge-file "$raw" \
  -active-file "$work/active.jsonl" -audit-file "$work/audit.jsonl" \
  -project-root "$work/store/project")
if [[ $rc != 0 ]]; then
  echo "large-run: the tool exited with status $rc" >&2
  exit 1
fi

out_bytes=$(($(stat -c %s "$work/active.jsonl") + $(stat -c %s "$work/audit.jsonl")))
awk -v in_b="$in_bytes" -v out_b="$out_bytes" -v rss="$rss_kb" -v wall="$wall" -v cpu="$cpu" 'BEGIN {
  printf "   wall %.1f s, CPU %.1f s, throughput %.1f MB/s (wall)\n", wall, cpu, in_b / 1e6 / wall
  printf "   input %.1f MB, output %.1f MB (active + audit)\n", in_b / 1e6, out_b / 1e6
  printf "   peak RSS %.1f MB = %.2f x input\n", rss * 1024 / 1e6, rss * 1024 / in_b
}'

summary=$(tail -n 1 "$work/audit.jsonl" | "$py" -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["summary"], sort_keys=True))')
expected=$("$py" -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))["expected"], sort_keys=True))' "$work/store/manifest.json")
echo "   counters: $summary"
if [[ $summary == "$expected" ]]; then
  echo "   counters match the generator's expectation"
else
  echo "   counters differ from the generator's expectation: $expected" >&2
  exit 1
fi
