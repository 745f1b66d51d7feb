#!/usr/bin/env bash
# Makes the release files in dist/ (emptied first):
#   knowledge-sanitize-VERSION-x86_64-linux.tar.gz
#   knowledge-sanitize-VERSION-aarch64-linux.tar.gz
#       each one folder knowledge-sanitize-VERSION-ARCH-linux/ holding the
#       static binary (scripts/build-static.sh), the man page, README.md,
#       LICENSE, CHANGELOG.md and completions/ (bash, zsh and fish);
#   knowledge-sanitize_VERSION_ARCH.deb     (scripts/package.sh)
#   knowledge-sanitize-VERSION.tar.gz       the source
#   SHA256SUMS                              `sha256sum -c SHA256SUMS` in dist/
# VERSION is the one in CMakeLists.txt. The binary tarballs are reproducible:
# sorted names, owner root, every time stamp that of the last commit (or
# SOURCE_DATE_EPOCH when set).
#
#   scripts/release.sh                      # builds what it needs
#   scripts/release.sh --from-build DIR     # the .deb and the source tarball
#                                           # from an existing optimized build
#                                           # DIR (scripts/test.sh's build/)
#                                           # instead of a new build-package/
set -euo pipefail
cd "$(dirname "$0")/.."
from_build=""
case $# in
  0) ;;
  2) [[ $1 == --from-build ]] || { echo "usage: scripts/release.sh [--from-build DIR]" >&2; exit 2; }
     from_build=$2 ;;
  *) echo "usage: scripts/release.sh [--from-build DIR]" >&2; exit 2 ;;
esac

version=$(sed -n 's/^project(knowledge-sanitize VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
# The cross compiler of a binary not built natively is installed by
# build-static.sh, for that architecture alone.
bash scripts/install-deps.sh --package

rm -rf dist
mkdir -p dist/stage

# ARCH, then the files of its tarball; the folder inside is named as the
# tarball.
make_tarball() {
  local arch=$1 name=knowledge-sanitize-$version-$1-linux
  bash scripts/build-static.sh "$arch" "dist/stage/bin-$arch" >/dev/null
  mkdir "dist/stage/$name"
  install -m 0755 "dist/stage/bin-$arch/knowledge-sanitize" "dist/stage/$name/"
  install -m 0644 man/knowledge-sanitize.1 README.md LICENSE CHANGELOG.md "dist/stage/$name/"
  install -d -m 0755 "dist/stage/$name/completions"
  install -m 0644 completions/knowledge-sanitize.bash completions/_knowledge-sanitize \
    completions/knowledge-sanitize.fish "dist/stage/$name/completions/"
  tar -C dist/stage --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
    --format=gnu -cf - "$name" | gzip -n -9 >"dist/$name.tar.gz"
}
make_tarball x86_64
make_tarball aarch64

pkgdir=${from_build:-build-package}
if [[ -n $from_build ]]; then
  [[ -f $from_build/CMakeCache.txt ]] || { echo "release: $from_build is not a CMake build" >&2; exit 1; }
  built=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$from_build/CMakeCache.txt")
  if [[ $built != "$version" ]]; then
    echo "release: $from_build was configured for version $built, not $version: reconfigure it" >&2
    exit 1
  fi
  (cd "$from_build" && cpack -G DEB >/dev/null && cpack --config CPackSourceConfig.cmake >/dev/null)
else
  bash scripts/package.sh "$pkgdir" >/dev/null
fi
cp "$pkgdir"/knowledge-sanitize_"$version"_*.deb "$pkgdir/knowledge-sanitize-$version.tar.gz" dist/

rm -rf dist/stage
(cd dist && sha256sum -- *.tar.gz *.deb >SHA256SUMS)
ls -1 "$PWD"/dist/*
