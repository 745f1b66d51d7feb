#!/usr/bin/env bash
# Builds the libFuzzer targets (clang++ 19, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each one for the given
# number of seconds (default 60) on a copy of its seed corpus in fuzz/corpus/.
# New corpus inputs and crash reproducers go to a temporary directory that is
# printed at the end; nothing is written into the repository. Exits 1 when a
# target reports a crash, a leak, a timeout or a broken property.
#
#   scripts/fuzz.sh [seconds-per-target]
#   FUZZ_TARGETS="text run" scripts/fuzz.sh 300    # a subset
#   FUZZ_WORK=/some/dir scripts/fuzz.sh            # keep the work dir there
#   scripts/fuzz.sh 0        # build, then replay seeds and regressions once
# Two copies of this script must not run at once: they share build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh [seconds-per-target]" >&2
  exit 2
fi
# libFuzzer reads -max_total_time=0 as "no limit"; 0 here means one pass over
# the inputs instead.
if ((seconds == 0)); then budget=(-runs=0); else budget=(-max_total_time="$seconds"); fi
targets=${FUZZ_TARGETS:-decode_encode text run}

bash scripts/install-deps.sh --clang
clangxx=$(ks_clangxx)
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER="$clangxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKS_FUZZ=ON -DKS_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(ks_jobs)" --target $(printf 'fuzz_%s ' $targets)

work=${FUZZ_WORK:-$(mktemp -d "${TMPDIR:-/tmp}/ks-fuzz.XXXXXX")}
mkdir -p "$work"
failed=()
for t in $targets; do
  # Longest input per target: a store of a few dozen lines for the whole run,
  # a few nested or long lines for the decoder, a content text for the text
  # functions.
  case $t in
    decode_encode) max_len=16384 dict=fuzz/json.dict ;;
    text) max_len=4096 dict=fuzz/text.dict ;;
    run) max_len=16384 dict=fuzz/json.dict ;;
    *) echo "unknown fuzz target: $t" >&2; exit 2 ;;
  esac
  corpus="$work/corpus/$t"
  artifacts="$work/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  cp -n fuzz/corpus/"$t"/* "$corpus"/ 2>/dev/null || true
  # Saved reproducers of past findings are read as a second corpus (libFuzzer
  # only ever adds inputs to the first directory).
  extra=()
  [ -d fuzz/regressions/"$t" ] && extra+=(fuzz/regressions/"$t")
  echo "== fuzz_$t for ${seconds}s (corpus $corpus)"
  if ! ./build-fuzz/fuzz/fuzz_"$t" "${budget[@]}" -rss_limit_mb=2048 -max_len="$max_len" \
      -timeout=25 -dict="$dict" -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$corpus" "${extra[@]}" >"$work/$t.log" 2>&1; then
    failed+=("$t")
    tail -n 60 "$work/$t.log" >&2
  else
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$work/$t.log" || true
  fi
done

echo "fuzz work directory: $work"
if ((${#failed[@]})); then
  echo "fuzz targets failed: ${failed[*]} (reproducers in $work/artifacts/)" >&2
  exit 1
fi
