#!/usr/bin/env bash
# The tool on other systems, as far as an x86-64 Debian machine can prove it.
# Needs build 1 of scripts/test.sh (build/, with the tests), which runs this
# script as one of its steps:
#  a. the static x86-64 Linux binary (scripts/build-static.sh): the
#     end-to-end tests of build/ against it, natively;
#  b. the static arm64 and s390x (big-endian) Linux binaries: the end-to-end
#     tests under qemu-user, through KS_TEST_LAUNCHER;
#  c. the default build against musl (zig c++, x86_64-linux-musl);
#  d. macOS x86-64 and arm64: all of src/ compiled and the tool linked (zig
#     c++, the portable build that macOS gets), Apple's availability marks on
#     at the oldest macOS that CMakeLists.txt states; any warning fails.
# Every Linux binary runs the bundled example and a generated store, and its
# output files must equal those of build/ byte for byte (the run's time
# stamps aside).
#
#   scripts/test-cross.sh [WORK]
#
# WORK: a folder holding store/ (bench/generate.py) and default/ (the output
# files of build/ on it, from ks_run_stores), as scripts/test.sh leaves them;
# without it both are made afresh.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
bash scripts/install-deps.sh --cross
zig=$(ks_zig)
jobs=$(ks_jobs)
if [ ! -f build/CMakeCache.txt ]; then
  echo "test-cross: build/ with the tests is needed first (scripts/test.sh builds it)" >&2
  exit 1
fi
# Up to date with the sources (nothing to do when scripts/test.sh built it).
cmake --build build -j"$jobs" --target ks_e2e_tests knowledge-sanitize >/dev/null
own=$(mktemp -d "${TMPDIR:-/tmp}/ks-cross.XXXXXX")
trap 'rm -rf "$own"' EXIT
# The binaries in it are run by other users too (tests that drop root).
chmod 755 "$own"
work=${1:-$own}
if [ ! -d "$work/default" ]; then
  python3 bench/generate.py "$work/store" --mb 5 --symbols 0 >/dev/null
  ks_run_stores "$work/store" "$work/default" build/knowledge-sanitize
fi

# Runs the end-to-end tests of build/ against binary $1, started through the
# launcher $2 (none when empty), then compares its output files; $3 names it.
e2e_and_outputs() {
  local binary=$1 launcher=$2 name=$3
  echo "== $name: end-to-end tests${launcher:+ through $launcher}"
  KS_TEST_BINARY=$binary KS_TEST_LAUNCHER=$launcher ctest --test-dir build -L e2e --output-on-failure -j"$jobs"
  # shellcheck disable=SC2086  # the launcher is a command prefix of several words
  ks_run_stores "$work/store" "$own/$name" $launcher "$binary"
  ks_compare_outputs "$work/default" "$own/$name" "$name"
}

# Configures and builds the tool alone in build-$1 with zig c++ for target
# $2; the rest are CMake arguments. zig's own ar and ranlib serve every
# target's objects, and the fast_float headers are handed over alone (the
# rest of /usr/include is the build machine's C library). Any warning is an
# error, and so is any line of the build that reports one.
zig_build() {
  local name=$1 dir=build-$1 target=$2 tool
  shift 2
  mkdir -p "$dir/tools/include"
  ln -sfn /usr/include/fast_float "$dir/tools/include/fast_float"
  printf '#!/bin/sh\nexec %q c++ -target %q "$@"\n' "$zig" "$target" >"$dir/tools/c++"
  for tool in ar ranlib; do printf '#!/bin/sh\nexec %q %s "$@"\n' "$zig" "$tool" >"$dir/tools/$tool"; done
  chmod +x "$dir"/tools/*
  cmake -S . -B "$dir" -Wno-dev -DKS_BUILD_TESTS=OFF -DCMAKE_CXX_COMPILER="$PWD/$dir/tools/c++" \
    -DCMAKE_AR="$PWD/$dir/tools/ar" -DCMAKE_RANLIB="$PWD/$dir/tools/ranlib" \
    -DFAST_FLOAT_INCLUDE_DIR="$PWD/$dir/tools/include" "$@" >/dev/null
  if ! cmake --build "$dir" -j"$jobs" --target knowledge-sanitize >"$dir/build.log" 2>&1 ||
      grep -qi 'warning' "$dir/build.log"; then
    cat "$dir/build.log" >&2
    echo "test-cross: the $name build failed or warned" >&2
    exit 1
  fi
}

# The static binaries as released (build-static.sh checks that they are
# static), stripped into $own/ARCH/.
started=$SECONDS
# Prints how long the part that began at $started took, and starts the next.
took() {
  echo "== ($1: $((SECONDS - started)) s)"
  started=$SECONDS
}

echo "== a. static x86-64 Linux binary"
bash scripts/build-static.sh x86_64 "$own/x86_64" >/dev/null
e2e_and_outputs "$own/x86_64/knowledge-sanitize" "" static-x86_64
took "static x86-64"

echo "== b. static arm64 and s390x Linux binaries under qemu-user"
for arch in aarch64 s390x; do
  bash scripts/build-static.sh "$arch" "$own/$arch" >/dev/null
  e2e_and_outputs "$own/$arch/knowledge-sanitize" "qemu-$arch -L /usr/$arch-linux-gnu" "static-$arch"
  took "static $arch"
done

echo "== c. the default build against musl"
# Release without debugging information, which builds faster. zig builds
# libc++ and musl for the target at the first link, optimized as the link
# command says: -O0 there takes a fraction of the time (the tool's own code
# keeps -O2).
zig_build musl x86_64-linux-musl -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=x86_64 \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS=-Werror \
  -DCMAKE_EXE_LINKER_FLAGS=-O0
ks_run_stores "$work/store" "$own/musl" build-musl/knowledge-sanitize
ks_compare_outputs "$work/default" "$own/musl" musl
took musl

echo "== d. macOS x86-64 and arm64: compiled and linked"
# The oldest macOS stated in CMakeLists.txt; zig's libc++ marks what Apple's
# library lacks before it only with the vendor's availability marks on.
macos=$(sed -n 's/^set(CMAKE_OSX_DEPLOYMENT_TARGET \([0-9.]*\) .*/\1/p' CMakeLists.txt)
for arch in x86_64 aarch64; do
  # Unoptimized: the check is what compiles and links, and zig then builds
  # its libc++ for the target in a fraction of the time.
  zig_build "macos-$arch" "$arch-macos.$macos" -DCMAKE_SYSTEM_NAME=Darwin -DCMAKE_SYSTEM_PROCESSOR="$arch" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
    -DCMAKE_CXX_FLAGS="-Werror -U_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS"
  if ! grep -q '^KS_PORTABLE:BOOL=ON' "build-macos-$arch/CMakeCache.txt" ||
      ! file "build-macos-$arch/knowledge-sanitize" | grep -q "Mach-O 64-bit.*${arch/aarch64/arm64}"; then
    echo "test-cross: build-macos-$arch is not the portable build of a $arch Mach-O binary" >&2
    exit 1
  fi
  echo "== macOS $arch ($macos): all of src/ compiled, the tool linked, no warning"
  took "macOS $arch"
done
