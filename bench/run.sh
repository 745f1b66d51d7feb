#!/usr/bin/env bash
# Throughput, peak memory and per-launch search overhead of knowledge-sanitize.
#
#   bench/run.sh            full run: main store, then the identifier-search mode
#   bench/run.sh store      main store only (tool and jq reference)
#   bench/run.sh search     identifier-search mode only
#
# Environment:
#   BENCH_MB       size of the generated store in MB (10^6 bytes), default 100
#   BENCH_RUNS     timed runs of the tool on the main store, default 5
#   BENCH_RG_RUNS  timed runs of each side in search mode, default 3
#   BENCH_SYMBOLS  identifiers (and so searches) in search mode, default 2000
#   BENCH_SEED     generator seed, default 1
#   BENCH_DIR      cache directory for stores and outputs, default /tmp/ks-bench
#   BENCH_NO_JQ=1  skip the jq reference
set -euo pipefail

mode=${1:-all}
case $mode in all|store|search) ;; *) echo "usage: $0 [all|store|search]" >&2; exit 2 ;; esac

here=$(cd "$(dirname "$0")" && pwd -P)
repo=$(cd "$here/.." && pwd -P)
mb=${BENCH_MB:-100}
runs=${BENCH_RUNS:-5}
rg_runs=${BENCH_RG_RUNS:-3}
symbols=${BENCH_SYMBOLS:-2000}
seed=${BENCH_SEED:-1}
cache=${BENCH_DIR:-/tmp/ks-bench}
py=$(command -v python3) || { echo "bench: python3 is required" >&2; exit 1; }
measure() { "$py" "$here/measure.py" "$@"; }

# --- build (Release, its own build directory) ---------------------------------
mkdir -p "$cache"
log=$cache/build.log
echo "== build: Release in build-bench (log: $log)"
cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DKS_BUILD_TESTS=OFF \
  >"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
cmake --build "$repo/build-bench" -j2 --target knowledge-sanitize \
  >>"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
tool=$repo/build-bench/knowledge-sanitize

# --- generate once per (size, seed, symbols, generator version) ----------------
gen_hash=$(sha256sum "$here/generate.py" | cut -c1-12)
store=$cache/store-${mb}mb-s${seed}-n${symbols}-$gen_hash
if [[ ! -f $store/manifest.json ]]; then
  echo "== generate: ${mb} MB into $store"
  rm -rf "$store"
  "$py" "$here/generate.py" "$store" --mb "$mb" --seed "$seed" --symbols "$symbols"
else
  echo "== generate: reusing $store"
fi
project=$(cd "$store/project" && pwd -P)
symproject=$(cd "$store/symproject" && pwd -P)
out=$store/out
mkdir -p "$out"

# median of the first field of stdin lines; prints the chosen line
median_line() { sort -n -k1,1 | awk '{ l[NR] = $0 } END { print l[int((NR + 1) / 2)] }'; }
fmt_mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }

check_rc() { # label, rc
  if [[ $2 != 0 ]]; then
    echo "bench: $1 exited with status $2" >&2
    exit 1
  fi
}

run_store() {
  local archive=$store/archive.jsonl raw=$store/knowledge.jsonl
  local in_bytes; in_bytes=$(( $(stat -c %s "$raw") + $(stat -c %s "$archive") ))
  echo
  echo "== main store: $(fmt_mb "$in_bytes") MB in 2 files ($(wc -l <"$archive") + $(wc -l <"$raw") lines), project tree $(find "$project" -type f | wc -l) files"
  # Warm the page cache so that every run reads from memory.
  cat "$archive" "$raw" >/dev/null

  local results=() line rc
  for ((i = 1; i <= runs; i++)); do
    line=$(measure exec -- "$tool" -archive-file "$archive" -knowledge-file "$raw" \
      -active-file "$out/active.jsonl" -audit-file "$out/audit.jsonl" -project-root "$project")
    rc=${line##* }
    check_rc "knowledge-sanitize (run $i)" "$rc"
    results+=("$line")
    echo "$line" | awk -v i="$i" '{ printf "   run %d: wall %.2f s, cpu %.2f s, peak RSS %.0f MB\n", i, $1, $3, $2 * 1024 / 1e6 }'
  done
  local med wall rss_kb cpu
  med=$(printf '%s\n' "${results[@]}" | median_line)
  wall=${med%% *}
  cpu=$(printf '%s\n' "${results[@]}" | awk '{ print $3 }' | median_line)
  rss_kb=$(printf '%s\n' "${results[@]}" | awk '$2 > m { m = $2 } END { print m }')

  # Cross-check the counters against what the generator put in.
  local summary expected
  summary=$(tail -n 1 "$out/audit.jsonl" | "$py" -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["summary"], sort_keys=True))')
  expected=$("$py" -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))["expected"], sort_keys=True))' "$store/manifest.json")
  echo "   counters: $summary"
  if [[ $summary == "$expected" ]]; then
    echo "   counters match the generator's expectation"
  else
    echo "   WARNING: counters differ from the generator's expectation: $expected"
  fi
  echo "   output: active $(fmt_mb "$(stat -c %s "$out/active.jsonl")") MB, audit $(fmt_mb "$(stat -c %s "$out/audit.jsonl")") MB"

  echo
  awk -v b="$in_bytes" -v w="$wall" -v c="$cpu" -v r="$rss_kb" -v n="$runs" 'BEGIN {
    printf "knowledge-sanitize     input %.1f MB  median wall %.2f s (of %d)  throughput %.1f MB/s  (cpu %.2f s, %.1f MB/s)  peak RSS %.0f MB  RSS/input %.2f\n",
      b / 1e6, w, n, b / 1e6 / w, c, b / 1e6 / c, r * 1024 / 1e6, r * 1024 / b }'

  if [[ ${BENCH_NO_JQ:-0} == 1 ]]; then
    return
  fi
  command -v jq >/dev/null || { echo "bench: jq not found (set BENCH_NO_JQ=1 to skip it)" >&2; exit 1; }
  line=$(measure exec --stdout /dev/null -- jq -c -S -R 'fromjson?' "$archive" "$raw")
  check_rc "jq" "${line##* }"
  awk -v b="$in_bytes" -v l="$line" 'BEGIN { split(l, f, " ");
    printf "jq -c -S -R fromjson?  input %.1f MB  wall %.2f s (1 run)   throughput %.1f MB/s  (cpu %.2f s, %.1f MB/s)  peak RSS %.0f MB  RSS/input %.2f\n",
      b / 1e6, f[1], b / 1e6 / f[1], f[3], b / 1e6 / f[3], f[2] * 1024 / 1e6, f[2] * 1024 / b }'
}

run_search() {
  local n; n=$(wc -l <"$store/symbols.txt")
  echo
  echo "== search mode: $n entries, each naming one distinct identifier and no file; half occur under $symproject"
  command -v rg >/dev/null || { echo "bench: rg not found on PATH" >&2; exit 1; }
  # Baseline: the same run with no rg on PATH, so no child is launched.
  local base rc line tools=() directs=()
  base=$(measure exec -- env PATH=/nonexistent "$tool" -knowledge-file "$store/symbols.jsonl" \
    -active-file "$out/sym-active.jsonl" -audit-file "$out/sym-audit.jsonl" -project-root "$symproject")
  check_rc "knowledge-sanitize without rg" "${base##* }"
  # Alternate the two sides so that drift on the machine hits both alike.
  for ((i = 1; i <= rg_runs; i++)); do
    line=$(measure exec -- "$tool" -knowledge-file "$store/symbols.jsonl" \
      -active-file "$out/sym-active.jsonl" -audit-file "$out/sym-audit.jsonl" -project-root "$symproject")
    check_rc "knowledge-sanitize (search run $i)" "${line##* }"
    tools+=("$line")
    line=$(measure rg-loop "$symproject" "$store/symbols.txt")
    directs+=("$line")
    printf '   run %d: tool %.2f s, direct rg loop %.2f s\n' "$i" "${tools[-1]%% *}" "${line%% *}"
  done
  local found
  found=$(tail -n 1 "$out/sym-audit.jsonl" | "$py" -c 'import json,sys; s=json.load(sys.stdin)["summary"]; print(s["active"], s["needs_review"])')
  local tmed dmed
  tmed=$(printf '%s\n' "${tools[@]}" | median_line)
  dmed=$(printf '%s\n' "${directs[@]}" | median_line)
  echo "   tool found $(echo "$found" | cut -d' ' -f1) identifiers, flagged $(echo "$found" | cut -d' ' -f2); direct loop found $(echo "$dmed" | cut -d' ' -f3) of $n"
  awk -v t="${tmed%% *}" -v d="${dmed%% *}" -v b="${base%% *}" -v n="$n" -v r="$rg_runs" 'BEGIN {
    printf "rg launch           tool %.2f s  direct %.2f s  (medians of %d)  tool without rg %.3f s\n", t, d, r, b
    printf "                    per launch: direct %.2f ms, through the tool %.2f ms, tool overhead %.2f ms (%.2f ms net of the no-rg run)\n",
      d * 1000 / n, t * 1000 / n, (t - d) * 1000 / n, (t - d - b) * 1000 / n }'
}

echo "== machine: $(nproc) cores, $(uname -sr)"
[[ $mode == search ]] || run_store
[[ $mode == store ]] || run_search
