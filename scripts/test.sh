#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite:
#  1. an optimized build (build/);
#  2. a build under AddressSanitizer and UndefinedBehaviorSanitizer
#     (build-asan/);
#  3. the binary alone built by clang 19 with libc++ (build-libcxx/): the
#     end-to-end tests of step 1 run against it;
#  4. a portable build without the Linux-only fast paths (build-portable/):
#     the unit tests built there, the end-to-end tests of step 1 against its
#     binary;
#  5. the .deb package of build 1, unpacked into a scratch root: the
#     installed binary and man page;
#  6. other systems (scripts/test-cross.sh, on x86-64 Debian or Ubuntu):
#     the end-to-end tests of step 1 against the static x86-64 binary, and
#     under qemu-user against static aarch64 and s390x (big-endian) ones; the
#     default build against musl; macOS x86-64 and arm64 compiled and linked;
#  7. the release files (scripts/test-release.sh): the static x86-64 and
#     aarch64 binaries in their tarballs (the aarch64 one run under
#     qemu-user), the .deb and the source tarball of build 1, SHA256SUMS;
#  8. the libFuzzer targets, FUZZ_SECONDS (default 60) seconds each.
# Every binary runs the bundled example and a generated store, and its two
# output files must equal those of build 1 byte for byte (the run's time
# stamps aside).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
bash scripts/install-deps.sh --clang --package
jobs=$(ks_jobs)
linux=0
[[ $(uname -s) == Linux ]] && linux=1
work=$(mktemp -d "${TMPDIR:-/tmp}/ks-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs the tool $1 on the bundled example and on the generated store; the
# output files go to $2/, with the run's time stamps set to 0.
run_stores() {
  ks_run_stores "$work/store" "$2" "$1"
}

# Runs the tool $1 as run_stores does and compares its output files with
# those of build 1.
same_outputs() {
  run_stores "$1" "$work/$2"
  ks_compare_outputs "$work/default" "$work/$2" "$2"
}

# The binary $1 must need no shared library but the C and C++ runtimes.
runtime_only() {
  ((linux)) || return 0
  local extra
  extra=$(ldd "$1" | awk '{print $1}' |
    grep -Ev '^(linux-vdso\.so|/lib64/ld-linux|ld-linux|libc\.so|libm\.so|libgcc_s\.so|libstdc\+\+\.so|libc\+\+\.so|libc\+\+abi\.so|libunwind\.so)' || true)
  if [ -n "$extra" ]; then
    echo "test: $1 needs libraries beyond the C and C++ runtimes: $extra" >&2
    exit 1
  fi
}

python3 bench/generate.py "$work/store" --mb 5 --symbols 0 >/dev/null

echo "== 1. optimized build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_BUILD_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
runtime_only build/knowledge-sanitize
run_stores build/knowledge-sanitize "$work/default"

echo "== 2. AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKS_SANITIZE=ON -DKS_BUILD_TESTS=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

if ((linux)); then
  echo "== 3. clang 19 and libc++"
  clangxx=$(ks_clangxx)
  cmake -S . -B build-libcxx -DCMAKE_CXX_COMPILER="$clangxx" -DCMAKE_BUILD_TYPE=Release -DKS_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ >/dev/null
  cmake --build build-libcxx -j"$jobs" --target knowledge-sanitize
  runtime_only build-libcxx/knowledge-sanitize
  KS_TEST_BINARY=$PWD/build-libcxx/knowledge-sanitize ctest --test-dir build -L e2e --output-on-failure -j"$jobs"
  same_outputs build-libcxx/knowledge-sanitize libcxx
fi

echo "== 4. portable build"
# Without debugging information, which builds faster. The end-to-end tests do
# not link the library: those of build 1 run against this binary.
cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DKS_PORTABLE=ON -DKS_BUILD_TESTS=ON >/dev/null
cmake --build build-portable -j"$jobs" --target knowledge-sanitize ks_tests
build-portable/ks_tests --gtest_brief=1
KS_TEST_BINARY=$PWD/build-portable/knowledge-sanitize ctest --test-dir build -L e2e --output-on-failure -j"$jobs"
same_outputs build-portable/knowledge-sanitize portable

if command -v dpkg-deb >/dev/null; then
  echo "== 5. the .deb package"
  (cd build && cpack -G DEB >/dev/null)
  deb=$(ls build/knowledge-sanitize_*.deb)
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
  dpkg -x "$deb" "$work/root"
  depends=$(dpkg-deb -f "$deb" Depends)
  if [[ $depends != *libc6* || $depends != *libstdc++6* || $depends == *re2* ]]; then
    echo "test: unexpected Depends of $deb: $depends" >&2
    exit 1
  fi
  same_outputs "$work/root/usr/bin/knowledge-sanitize" packaged
  if ! MANPAGER=cat MANWIDTH=100 man -l "$work/root/usr/share/man/man1/knowledge-sanitize.1" 2>/dev/null |
      sed 's/.\x08//g' | grep -q "knowledge-sanitize $version"; then
    echo "test: the installed man page does not show version $version" >&2
    exit 1
  fi
  echo "== packaged binary and man page $version checked"
fi

if ((linux)) && [[ $(uname -m) == x86_64 ]] && command -v apt-get >/dev/null; then
  echo "== 6. other systems"
  bash scripts/test-cross.sh "$work"
fi

if ((linux)) && command -v dpkg-deb >/dev/null; then
  echo "== 7. the release files"
  bash scripts/test-release.sh build
fi

bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
