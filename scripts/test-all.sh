#!/usr/bin/env bash
# The full matrix, which CI runs (.ci/run). Installs what is missing, then:
#  1. and 2. scripts/test.sh: the whole unit and end-to-end suites in an
#     optimized build (build/) and under AddressSanitizer and
#     UndefinedBehaviorSanitizer (build-asan/), with zsh and fish installed
#     for the tests of the shell completions;
#  3. the binary alone built by clang 19 with libc++ (build-libcxx/): the
#     end-to-end tests of step 1 run against it;
#  4. a portable build without the Linux-only fast paths (build-portable/):
#     the unit tests built there, the end-to-end tests of step 1 against its
#     binary;
#  5. the .deb package of build 1: lintian finds no error; unpacked into a
#     scratch root, the installed binary, man page and completions; and
#     `cmake --install --prefix` into a scratch ~/.local: every file where
#     the README says, and each completion found by its shell
#     (scripts/test-completions.sh);
#  6. other systems (scripts/test-cross.sh, on x86-64 Debian or Ubuntu):
#     the end-to-end tests of step 1 against the static x86-64 binary, and
#     under qemu-user against static aarch64 and s390x (big-endian) ones; the
#     default build against musl; macOS x86-64 and arm64 compiled and linked;
#  7. the release files (scripts/test-release.sh): the static x86-64 and
#     aarch64 binaries in their tarballs (the aarch64 one run under
#     qemu-user), the .deb and the source tarball of build 1, SHA256SUMS;
#  8. the README's recipes, as printed, against build 1's binary
#     (scripts/test-recipes.sh);
#  9. the combined identifier search with each ripgrep release it trusts
#     besides Debian 12's (scripts/install-deps.sh --ripgreps, on x86-64
#     Debian or Ubuntu): the probe's tests and the equivalence tests
#     (CombinedSearch.*) of build 1, once per release, with KS_TEST_RG
#     naming it;
# 10. the libFuzzer targets, FUZZ_SECONDS (default 60) seconds each.
# Every binary runs the bundled example and a generated store, and its two
# output files must equal those of build 1 byte for byte (the run's time
# stamps aside).
#
#   scripts/test-all.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
bash scripts/install-deps.sh --clang --package --shells --recipes
bash scripts/test.sh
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

runtime_only build/knowledge-sanitize
run_stores build/knowledge-sanitize "$work/default"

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
  (cd build && rm -f knowledge-sanitize_*.deb && cpack -G DEB >/dev/null)
  deb=$(ls build/knowledge-sanitize_*.deb)
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
  lintian --fail-on error --tag-display-limit 0 "$deb"
  dpkg -x "$deb" "$work/root"
  depends=$(dpkg-deb -f "$deb" Depends)
  if [[ $depends != *libc6* || $depends != *libstdc++6* || $depends == *re2* ]]; then
    echo "test: unexpected Depends of $deb: $depends" >&2
    exit 1
  fi
  same_outputs "$work/root/usr/bin/knowledge-sanitize" packaged
  if ! MANPAGER=cat MANWIDTH=100 man -l "$work/root/usr/share/man/man1/knowledge-sanitize.1.gz" 2>/dev/null |
      sed 's/.\x08//g' | grep -q "knowledge-sanitize $version"; then
    echo "test: the installed man page does not show version $version" >&2
    exit 1
  fi
  for f in bash-completion/completions/knowledge-sanitize:knowledge-sanitize.bash \
      zsh/vendor-completions/_knowledge-sanitize:_knowledge-sanitize \
      fish/vendor_completions.d/knowledge-sanitize.fish:knowledge-sanitize.fish; do
    if ! cmp -s "$work/root/usr/share/${f%%:*}" "completions/${f#*:}"; then
      echo "test: $deb does not hold completions/${f#*:} as /usr/share/${f%%:*}" >&2
      exit 1
    fi
  done
  # The install without root of the README, into a scratch home.
  cmake --install build --prefix "$work/home/.local" >/dev/null
  for f in bin/knowledge-sanitize share/man/man1/knowledge-sanitize.1.gz \
      share/bash-completion/completions/knowledge-sanitize share/zsh/site-functions/_knowledge-sanitize \
      share/fish/vendor_completions.d/knowledge-sanitize.fish share/doc/knowledge-sanitize/copyright; do
    [[ -f $work/home/.local/$f ]] || { echo "test: cmake --install --prefix ~/.local leaves out $f" >&2; exit 1; }
  done
  bash scripts/test-completions.sh build
  echo "== packaged binary, man page $version and completions checked; lintian: no error"
fi

if ((linux)) && [[ $(uname -m) == x86_64 ]] && command -v apt-get >/dev/null; then
  echo "== 6. other systems"
  bash scripts/test-cross.sh "$work"
fi

if ((linux)) && command -v dpkg-deb >/dev/null; then
  echo "== 7. the release files"
  bash scripts/test-release.sh build
fi

echo "== 8. the README's recipes"
bash scripts/test-recipes.sh build/knowledge-sanitize

if ((linux)) && [[ $(uname -m) == x86_64 ]] && command -v apt-get >/dev/null; then
  echo "== 9. the combined identifier search with ripgrep ${KS_RIPGREP_RELEASES[*]}"
  bash scripts/install-deps.sh --ripgreps
  for v in "${KS_RIPGREP_RELEASES[@]}"; do
    echo "-- ripgrep $v"
    KS_TEST_RG="$(ks_ripgreps_dir)/$v/rg" build/ks_tests --gtest_filter='ProvenRipgrep.*' --gtest_brief=1
    KS_TEST_RG="$(ks_ripgreps_dir)/$v/rg" build/ks_e2e_tests --gtest_filter='CombinedSearch.*' --gtest_brief=1
  done
fi

echo "== 10. fuzzing"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
