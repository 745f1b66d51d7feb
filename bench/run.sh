#!/usr/bin/env bash
# Throughput, peak memory and per-launch search overhead of knowledge-sanitize.
#
#   bench/run.sh                  everything: main store, every preset, search mode
#   bench/run.sh store            main store only (tool and jq reference)
#   bench/run.sh shapes [NAME...] every preset, or those named: tool, jq and the
#                                 floor interleaved, then a Markdown table
#   bench/run.sh NAME...          the same for the presets named
#   bench/run.sh search           identifier-search mode only: the cost of one
#                                 launch, with one search per identifier
#   bench/run.sh symbols          real runs on stores of 200, 2,000 and 20,000
#                                 identifiers over a 3,000-file tree, against one
#                                 pass over the tree (rg --files + read) and, on
#                                 the smallest, one search per identifier
#
# Presets (generate.py --list-shapes): long, short, review-heavy,
# anchor-dense, dirty, wide. The main store is the long preset.
#
# Environment:
#   BENCH_MB       size of each generated store in MB (10^6 bytes), default 100
#   BENCH_RUNS     timed runs of the tool on the main store, and interleaved
#                  rounds (tool, jq, floor) per preset, default 5
#   BENCH_RG_RUNS  timed runs of each side in search mode, default 3
#   BENCH_SYMBOLS  identifiers (and so searches) in search mode, default 2000
#   BENCH_SEED     generator seed, default 1
#   BENCH_SYMBOL_COUNTS  identifier counts of the stores in symbols mode,
#                  default "200 2000 20000"
#   BENCH_TREE_FILES     source files of the tree in symbols mode, default 3000
#   BENCH_SEPARATE_MAX   largest store run with one search per identifier in
#                  symbols mode too, default 200
#   BENCH_CPU_PERCENT    symbols mode only: every measured command held, with
#                  all its processes, to this share of one CPU (1.5: 1.5%),
#                  through a cgroup's CPU quota (as root); the tool's files
#                  are then compared with those of an unthrottled run
#   BENCH_DIR      cache directory for stores and outputs, default /tmp/ks-bench
#   BENCH_NO_JQ=1  skip the jq reference
#   BENCH_TOOL     a knowledge-sanitize binary to measure instead of building one
#   BENCH_NO_INSTALL=1  only check for the packages below, never install them
set -euo pipefail

# Debian packages the benchmark needs; missing ones are installed with apt-get
# (as root, or through sudo) unless BENCH_NO_INSTALL=1.
bench_pkgs=(cmake g++ python3 jq ripgrep libsimdjson-dev)

mode=${1:-all}
[[ $# -gt 0 ]] && shift
# The identifier-search modes need neither jq nor the floor's simdjson.
[[ $mode == search || $mode == symbols ]] && bench_pkgs=(cmake g++ python3 ripgrep)
here=$(cd "$(dirname "$0")" && pwd -P)
repo=$(cd "$here/.." && pwd -P)
mb=${BENCH_MB:-100}
runs=${BENCH_RUNS:-5}
rg_runs=${BENCH_RG_RUNS:-3}
symbols=${BENCH_SYMBOLS:-2000}
seed=${BENCH_SEED:-1}
cache=${BENCH_DIR:-/tmp/ks-bench}

# --- packages -------------------------------------------------------------------
if command -v dpkg-query >/dev/null; then
  missing=()
  for p in "${bench_pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    if [[ ${BENCH_NO_INSTALL:-0} == 1 ]]; then
      echo "bench: missing packages: ${missing[*]} (apt-get install them, or unset BENCH_NO_INSTALL)" >&2
      exit 1
    fi
    sudo=""
    [[ $(id -u) -ne 0 ]] && sudo=sudo
    echo "== installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi
py=$(command -v python3) || { echo "bench: python3 is required" >&2; exit 1; }
measure() { "$py" "$here/measure.py" "$@"; }

mapfile -t all_shapes < <("$py" "$here/generate.py" --list-shapes | cut -f1)
is_shape() { local s; for s in "${all_shapes[@]}"; do [[ $s == "$1" ]] && return 0; done; return 1; }
shapes=()
case $mode in
  all) shapes=("${all_shapes[@]}") ;;
  store|search|symbols) ;;
  shapes) shapes=("$@") ;;
  *) if is_shape "$mode"; then shapes=("$mode" "$@"); mode=shapes
     else echo "usage: $0 [all|store|search|symbols|shapes [PRESET...]|PRESET...]" >&2
          echo "presets: ${all_shapes[*]}" >&2; exit 2
     fi ;;
esac
[[ $mode == shapes && ${#shapes[@]} -eq 0 ]] && shapes=("${all_shapes[@]}")
for s in "${shapes[@]}"; do
  is_shape "$s" || { echo "bench: unknown preset $s (presets: ${all_shapes[*]})" >&2; exit 2; }
done

# --- build (Release, its own build directory) ---------------------------------
mkdir -p "$cache" "$repo/build-bench"
log=$cache/build.log
: >"$log"
if [[ -n ${BENCH_TOOL:-} ]]; then
  tool=$(cd "$(dirname "$BENCH_TOOL")" && pwd -P)/$(basename "$BENCH_TOOL")
  [[ -x $tool ]] || { echo "bench: BENCH_TOOL=$BENCH_TOOL is not an executable" >&2; exit 1; }
  echo "== tool: $tool (BENCH_TOOL)"
else
  echo "== build: Release in build-bench (log: $log)"
  cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DKS_BUILD_TESTS=OFF \
    >>"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
  cmake --build "$repo/build-bench" -j2 --target knowledge-sanitize \
    >>"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
  tool=$repo/build-bench/knowledge-sanitize
fi
# The floor: a plain parse and sorted re-serialization, built next to the tool.
floor=$repo/build-bench/ks-floor
if ((${#shapes[@]})) && [[ ! -x $floor || $here/floor.cpp -nt $floor ]]; then
  echo "== build: ks-floor (log: $log)"
  "${CXX:-g++}" -O2 -std=c++20 "$here/floor.cpp" -o "$floor" -lsimdjson \
    >>"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
fi

# --- generate once per (preset, size, seed, symbols, generator version) --------
gen_hash=$(sha256sum "$here/generate.py" | cut -c1-12)
# Sets $store to the directory of the preset $1, generating it if needed. The
# identifier-search store is made with the long preset only.
ensure_store() {
  local shape=$1 nsym=0
  [[ $shape == long ]] && nsym=$symbols
  store=$cache/store-$shape-${mb}mb-s${seed}-n${nsym}-$gen_hash
  if [[ ! -f $store/manifest.json ]]; then
    echo "== generate: $shape, ${mb} MB into $store"
    rm -rf "$store"
    "$py" "$here/generate.py" "$store" --shape "$shape" --mb "$mb" --seed "$seed" --symbols "$nsym"
  else
    echo "== generate: reusing $store"
  fi
  mkdir -p "$store/out"
}

# median of the first field of stdin lines; prints the chosen line
median_line() { sort -n -k1,1 | awk '{ l[NR] = $0 } END { print l[int((NR + 1) / 2)] }'; }
fmt_mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }

check_rc() { # label, rc
  if [[ $2 != 0 ]]; then
    echo "bench: $1 exited with status $2" >&2
    exit 1
  fi
}

counters_of() { # audit file -> summary counters as sorted JSON
  tail -n 1 "$1" | "$py" -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["summary"], sort_keys=True))'
}
expected_of() { # manifest -> expected counters as sorted JSON
  "$py" -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))["expected"], sort_keys=True))' "$1"
}

run_store() {
  ensure_store long
  local project out; project=$(cd "$store/project" && pwd -P); out=$store/out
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
  summary=$(counters_of "$out/audit.jsonl")
  expected=$(expected_of "$store/manifest.json")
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

# Every preset named: an untimed run that checks the counters and leaves a
# previous output in place (as in steady use), then BENCH_RUNS rounds of
# tool, jq and floor, one after the other, on the same warm input.
run_shapes() {
  local results=$cache/shapes-$(date +%Y%m%d-%H%M%S).tsv shape
  echo
  echo "== presets: ${shapes[*]}; ${mb} MB each, $runs interleaved rounds (tool, jq, floor)"
  command -v jq >/dev/null || [[ ${BENCH_NO_JQ:-0} == 1 ]] ||
    { echo "bench: jq not found (set BENCH_NO_JQ=1 to skip it)" >&2; exit 1; }
  : >"$results"
  for shape in "${shapes[@]}"; do
    ensure_store "$shape"
    local project out archive raw in_bytes lines line rc summary expected ok
    project=$(cd "$store/project" && pwd -P); out=$store/out
    archive=$store/archive.jsonl; raw=$store/knowledge.jsonl
    in_bytes=$(( $(stat -c %s "$raw") + $(stat -c %s "$archive") ))
    lines=$(cat "$archive" "$raw" | wc -l)
    cat "$archive" "$raw" >/dev/null
    local tool_cmd=("$tool" -archive-file "$archive" -knowledge-file "$raw"
      -active-file "$out/active.jsonl" -audit-file "$out/audit.jsonl" -project-root "$project")
    "${tool_cmd[@]}" || { echo "bench: knowledge-sanitize failed on $shape" >&2; exit 1; }
    summary=$(counters_of "$out/audit.jsonl"); expected=$(expected_of "$store/manifest.json")
    if [[ $summary == "$expected" ]]; then ok=match
    else ok=DIFFER; echo "   WARNING: counters $summary differ from the generator's $expected"
    fi
    echo "   $shape: $(fmt_mb "$in_bytes") MB, $lines lines; counters $ok: $summary"
    printf 'meta\t%s\t%s\t%s\t%s\n' "$shape" "$in_bytes" "$lines" "$ok" >>"$results"
    local i t j f
    for ((i = 1; i <= runs; i++)); do
      line=$(measure exec -- "${tool_cmd[@]}"); rc=${line##* }
      check_rc "knowledge-sanitize ($shape, round $i)" "$rc"
      printf 'run\t%s\t%d\ttool\t%s\n' "$shape" "$i" "${line% *}" | tr ' ' '\t' >>"$results"
      t=${line%% *}; j=-; f=-
      if [[ ${BENCH_NO_JQ:-0} != 1 ]]; then
        line=$(measure exec --stdout /dev/null -- jq -c -S -R 'fromjson?' "$archive" "$raw")
        check_rc "jq ($shape, round $i)" "${line##* }"
        printf 'run\t%s\t%d\tjq\t%s\n' "$shape" "$i" "${line% *}" | tr ' ' '\t' >>"$results"
        j=$(printf '%.2f' "${line%% *}")
      fi
      line=$(measure exec -- "$floor" -o "$out/floor.jsonl" "$archive" "$raw")
      check_rc "ks-floor ($shape, round $i)" "${line##* }"
      printf 'run\t%s\t%d\tfloor\t%s\n' "$shape" "$i" "${line% *}" | tr ' ' '\t' >>"$results"
      f=${line%% *}
      # Its data goes to disk now, not during the next timed run.
      sync "$out/floor.jsonl"
      printf '   round %d: tool %.2f s, jq %s s, floor %.2f s\n' "$i" "$t" "$j" "$f"
    done
    rm -f "$out/floor.jsonl" "$out/active.jsonl"
  done
  echo
  echo "== table (raw figures: $results)"
  echo
  measure table "$results"
}

run_search() {
  ensure_store long
  local out=$store/out symproject; symproject=$(cd "$store/symproject" && pwd -P)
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
    # One search per identifier, as the direct loop does: this mode measures
    # the cost of a launch.
    line=$(measure exec -- env KNOWLEDGE_SANITIZE_SEPARATE_SEARCHES=1 "$tool" -knowledge-file "$store/symbols.jsonl" \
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

# Real runs: a store naming N identifiers (and no file, so each is searched)
# over a tree of BENCH_TREE_FILES source files with its pitfalls, from
# generate.py --mode symbols. Side by side, BENCH_RG_RUNS rounds: one pass
# over the tree (rg --files, every file read), the tool, and on the stores up
# to BENCH_SEPARATE_MAX identifiers the tool with one search per identifier
# (KNOWLEDGE_SANITIZE_SEPARATE_SEARCHES=1), whose files must be the same.
# The cgroup that holds what is put in it to $1 percent of one CPU: cpu.max
# under cgroup v2, cpu.cfs_quota_us under v1 (100 ms periods). Prints its
# folder.
throttle_group() {
  local quota dir
  quota=$(awk -v p="$1" 'BEGIN { printf "%d", p * 1000 }')
  if [[ -f /sys/fs/cgroup/cgroup.controllers ]]; then
    dir=/sys/fs/cgroup/ks-bench
    echo +cpu >/sys/fs/cgroup/cgroup.subtree_control 2>/dev/null || true
    mkdir -p "$dir" && echo "$quota 100000" >"$dir/cpu.max"
  else
    dir=/sys/fs/cgroup/cpu/ks-bench
    mkdir -p "$dir" && echo 100000 >"$dir/cpu.cfs_period_us" && echo "$quota" >"$dir/cpu.cfs_quota_us"
  fi || { echo "bench: cannot set up a CPU quota in $dir (needs root and the cpu controller)" >&2; exit 1; }
  echo "$dir"
}

run_symbols() {
  command -v rg >/dev/null || { echo "bench: rg not found on PATH" >&2; exit 1; }
  # Before each measured command: nothing, or the step into the throttled group.
  local held=()
  if [[ -n ${BENCH_CPU_PERCENT:-} ]]; then
    held=(sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$(throttle_group "$BENCH_CPU_PERCENT")")
    echo "   every measured command held to $BENCH_CPU_PERCENT% of one CPU"
  fi
  local counts=(${BENCH_SYMBOL_COUNTS:-200 2000 20000}) files=${BENCH_TREE_FILES:-3000}
  local separate_max=${BENCH_SEPARATE_MAX:-200} n dir root out i line
  echo
  echo "== symbols mode: ${counts[*]} identifiers over a ${files}-file tree, $rg_runs rounds"
  printf '| identifiers | tree | one pass (median) | tool (median) | tool / pass | one search each (median) | each / tool | found | files |\n'
  printf '| ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- |\n'
  for n in "${counts[@]}"; do
    dir=$cache/symbols-n$n-f$files-s$seed-$gen_hash
    if [[ ! -f $dir/manifest.json ]]; then
      rm -rf "$dir"
      "$py" "$here/generate.py" --mode symbols --symbols "$n" --tree-files "$files" --seed "$seed" "$dir" >&2
    fi
    root=$(cd "$dir/project" && pwd -P)
    out=$dir/out
    mkdir -p "$out"
    local passes=() tools=() separates=()
    for ((i = 1; i <= rg_runs; i++)); do
      passes+=("$(measure exec -- "${held[@]}" sh -c 'rg --files "$1" | xargs -d "\n" cat >/dev/null' sh "$root")")
      line=$(measure exec -- "${held[@]}" "$tool" -knowledge-file "$dir/knowledge.jsonl" -active-file "$out/active.jsonl" \
        -audit-file "$out/audit.jsonl" -project-root "$root")
      check_rc "knowledge-sanitize ($n identifiers)" "${line##* }"
      tools+=("$line")
      if ((n <= separate_max)); then
        line=$(measure exec -- "${held[@]}" env KNOWLEDGE_SANITIZE_SEPARATE_SEARCHES=1 "$tool" \
          -knowledge-file "$dir/knowledge.jsonl" -active-file "$out/separate-active.jsonl" \
          -audit-file "$out/separate-audit.jsonl" -project-root "$root")
        check_rc "knowledge-sanitize, one search each ($n identifiers)" "${line##* }"
        separates+=("$line")
      fi
    done
    local pmed tmed smed="" same="-" found
    pmed=$(printf '%s\n' "${passes[@]}" | median_line)
    tmed=$(printf '%s\n' "${tools[@]}" | median_line)
    if ((${#held[@]})); then
      # The throttled files against an unthrottled run's.
      "$tool" -knowledge-file "$dir/knowledge.jsonl" -active-file "$out/free-active.jsonl" \
        -audit-file "$out/free-audit.jsonl" -project-root "$root"
      same="differ from unthrottled"
      if cmp -s <(sed -E 's/"local_sanitized_ts":[0-9]+//' "$out/active.jsonl") \
                <(sed -E 's/"local_sanitized_ts":[0-9]+//' "$out/free-active.jsonl") &&
         cmp -s <(sed -E 's/"ts":[0-9]+}$//' "$out/audit.jsonl") <(sed -E 's/"ts":[0-9]+}$//' "$out/free-audit.jsonl"); then
        same="same as unthrottled"
      fi
    fi
    if ((${#separates[@]})); then
      smed=$(printf '%s\n' "${separates[@]}" | median_line)
      same=differ
      if cmp -s <(sed -E 's/"local_sanitized_ts":[0-9]+//' "$out/active.jsonl") \
                <(sed -E 's/"local_sanitized_ts":[0-9]+//' "$out/separate-active.jsonl") &&
         cmp -s <(sed -E 's/"ts":[0-9]+}$//' "$out/audit.jsonl") <(sed -E 's/"ts":[0-9]+}$//' "$out/separate-audit.jsonl"); then
        same=same
      fi
    fi
    found=$(tail -n 1 "$out/audit.jsonl" | "$py" -c 'import json,sys; s=json.load(sys.stdin)["summary"]; print("%d active, %d flagged" % (s["active"], s["needs_review"]))')
    awk -v n="$n" -v f="$files" -v p="${pmed%% *}" -v t="${tmed%% *}" -v s="${smed%% *}" -v found="$found" -v same="$same" 'BEGIN {
      sep = (s == "") ? "-" : sprintf("%.2f s", s); ratio = (s == "") ? "-" : sprintf("%.0f", s / t)
      printf "| %d | %d files | %.2f s | %.2f s | %.2f | %s | %s | %s | %s |\n", n, f, p, t, t / p, sep, ratio, found, same }'
    printf '   rounds (pass, tool%s):' "$( ((${#separates[@]})) && echo ', one search each')"
    for ((i = 0; i < rg_runs; i++)); do
      printf ' %.2f/%.2f' "${passes[i]%% *}" "${tools[i]%% *}"
      ((${#separates[@]})) && printf '/%.2f' "${separates[i]%% *}"
      printf ';'
    done
    echo
  done
}

echo "== machine: $(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN) cores, $(uname -sr)"
if [[ $mode == all || $mode == store ]]; then run_store; fi
if ((${#shapes[@]})); then run_shapes; fi
if [[ $mode == all || $mode == search ]]; then run_search; fi
if [[ $mode == all || $mode == symbols ]]; then run_symbols; fi
