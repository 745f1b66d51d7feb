#!/usr/bin/env bash
# The everyday check: installs what is missing, checks the source layout
# (scripts/check-layout.sh), then builds and runs the whole unit and
# end-to-end suites twice:
#  1. in an optimized build (build/);
#  2. in a build under AddressSanitizer and UndefinedBehaviorSanitizer
#     (build-asan/).
# About ten minutes on a fresh two-core machine. The full matrix that CI runs
# (other compilers and systems, the packages, the README's recipes, fuzzing)
# is scripts/test-all.sh, which begins with this script.
#
#   scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
bash scripts/install-deps.sh
jobs=$(ks_jobs)

echo "== 0. layout: includes point down, folder sizes, one owner per system concept"
bash scripts/check-layout.sh

echo "== 1. optimized build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_BUILD_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== 2. AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKS_SANITIZE=ON -DKS_BUILD_TESTS=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"
