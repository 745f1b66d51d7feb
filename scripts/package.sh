#!/usr/bin/env bash
# Builds the packages in build-package/ (or the build directory given): a .deb
# of the binary, the man page and the documents (a .tar.gz where dpkg-deb is
# missing), and a source tarball. The binary is the optimized build with
# debugging information, stripped in the package. Prints the absolute paths of
# both.
#
#   scripts/package.sh [build-dir]
set -euo pipefail
# A folder given relative is taken from where the script was started.
dir=${1:-}
[[ -n $dir && $dir != /* ]] && dir=$PWD/$dir
cd "$(dirname "$0")/.."
. scripts/common.sh
dir=${dir:-$PWD/build-package}
bash scripts/install-deps.sh --package
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j"$(ks_jobs)" --target knowledge-sanitize
(cd "$dir" && cpack >/dev/null && cpack --config CPackSourceConfig.cmake >/dev/null)
for f in "$dir"/knowledge-sanitize_*.deb "$dir"/knowledge-sanitize-*.tar.gz; do
  [ -e "$f" ] && echo "$f"
done
