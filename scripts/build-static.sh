#!/usr/bin/env bash
# Builds the release binary: a statically linked, optimized knowledge-sanitize
# for ARCH Linux, stripped, as OUTDIR/knowledge-sanitize. It needs no shared
# library at all (not even the dynamic loader), so it runs on any Linux of its
# architecture whatever C library the system has.
#
#   scripts/build-static.sh ARCH OUTDIR
#
# ARCH is x86_64, aarch64 or s390x (big-endian). The build machine's own
# architecture is built with its g++; the others with Debian's GCC 12 cross
# compilers (cmake/toolchain-ARCH.cmake; scripts/install-deps.sh --cross-gcc
# installs them). The build folder is build-static-ARCH/. The configuration is
# the default one (KS_PORTABLE off): the huge pages, writeback hints and
# directory listings are Linux system calls, and the SSE2 scans are built
# wherever the compiler targets x86-64 (every x86-64 processor has SSE2).
# The C library is glibc, linked statically: its memcpy and string functions
# pick the processor's fastest variant at start as in a dynamic build.
set -euo pipefail
if [[ $# -ne 2 ]]; then
  echo "usage: scripts/build-static.sh ARCH OUTDIR   (ARCH: x86_64, aarch64, s390x)" >&2
  exit 2
fi
arch=$1
mkdir -p "$2"
outdir=$(cd "$2" && pwd -P)
cd "$(dirname "$0")/.."
. scripts/common.sh

case $arch in
  x86_64 | aarch64 | s390x) ;;
  *) echo "build-static: unknown ARCH $arch (x86_64, aarch64, s390x)" >&2; exit 2 ;;
esac
if [[ $(uname -s) != Linux ]]; then
  echo "build-static: the static release binaries are built on Linux" >&2
  exit 1
fi

dir=build-static-$arch
cross=()
if [[ $arch != "$(uname -m)" ]]; then
  if [[ ! -f cmake/toolchain-$arch.cmake ]]; then
    echo "build-static: no cross toolchain for $arch on this $(uname -m) machine" >&2
    exit 1
  fi
  bash scripts/install-deps.sh --cross-gcc="$arch"
  # The toolchain file keeps CMake out of the build machine's headers, so the
  # header-only fast_float (libfast-float-dev; elsewhere FAST_FLOAT_INCLUDE_DIR
  # names the folder above its fast_float/) is given by a folder that holds it
  # alone.
  fast_float=${FAST_FLOAT_INCLUDE_DIR:-/usr/include}
  if [[ ! -f $fast_float/fast_float/fast_float.h ]]; then
    echo "build-static: $fast_float/fast_float/fast_float.h not found: set FAST_FLOAT_INCLUDE_DIR" >&2
    exit 1
  fi
  mkdir -p "$dir/fast-float-include"
  ln -sfn "$fast_float/fast_float" "$dir/fast-float-include/fast_float"
  cross=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-$arch.cmake"
    -DFAST_FLOAT_INCLUDE_DIR="$PWD/$dir/fast-float-include")
else
  bash scripts/install-deps.sh
fi

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKS_BUILD_TESTS=OFF -DKS_PORTABLE=OFF \
  -DCMAKE_EXE_LINKER_FLAGS=-static "${cross[@]}" >/dev/null
cmake --build "$dir" -j"$(ks_jobs)" --target knowledge-sanitize

# Stripped with the binutils of the target (the cache knows them).
strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$dir/CMakeCache.txt")
"${strip:-strip}" -o "$outdir/knowledge-sanitize" "$dir/knowledge-sanitize"

# No program interpreter and no shared library named: nothing to load at start.
headers=$(LC_ALL=C readelf -ldW "$outdir/knowledge-sanitize")
if [[ $headers == *INTERP* || $headers == *"(NEEDED)"* ]]; then
  echo "build-static: $outdir/knowledge-sanitize is not statically linked" >&2
  exit 1
fi
echo "$outdir/knowledge-sanitize"
