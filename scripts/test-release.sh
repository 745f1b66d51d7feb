#!/usr/bin/env bash
# Makes the release files (scripts/release.sh) and checks them as a user would
# get them:
#  - dist/ holds exactly the two binary tarballs, the .deb, the source tarball
#    and SHA256SUMS, and `sha256sum -c SHA256SUMS` passes there;
#  - each binary tarball unpacks to one folder knowledge-sanitize-VERSION-ARCH-linux/
#    with the binary, the man page, README.md, LICENSE, CHANGELOG.md and the
#    three shell completions;
#  - the binary is statically linked (no program interpreter, no shared
#    library) and writes, on the bundled example and a small generated store,
#    output files identical to those of the optimized build BUILD_DIR (the
#    run's time stamps aside): x86-64 natively, aarch64 under qemu-aarch64;
#  - the man page inside shows the version;
#  - the .deb and the source tarball carry the version.
#
#   scripts/test-release.sh [BUILD_DIR]    # default build/, built when missing
#
# The static binaries come from scripts/build-static.sh, whose build folders
# an earlier CI step may already have filled; the .deb and the source tarball
# are made from BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
build=${1:-build}
if [[ ! -f $build/CMakeCache.txt ]]; then
  bash scripts/install-deps.sh
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j"$(ks_jobs)" --target knowledge-sanitize >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
work=$(mktemp -d "${TMPDIR:-/tmp}/ks-release.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "test-release: $*" >&2
  exit 1
}

# qemu-user runs the binaries of the other architecture.
bash scripts/install-deps.sh --qemu
bash scripts/release.sh --from-build "$build" >/dev/null

deb_arch=$(dpkg --print-architecture)
expected="SHA256SUMS
knowledge-sanitize-$version-aarch64-linux.tar.gz
knowledge-sanitize-$version-x86_64-linux.tar.gz
knowledge-sanitize-$version.tar.gz
knowledge-sanitize_${version}_$deb_arch.deb"
listed=$(cd dist && LC_ALL=C ls -1)
[[ $listed == "$expected" ]] || fail "dist/ holds:
$listed
instead of:
$expected"
(cd dist && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS fails in dist/"
[[ $(wc -l <dist/SHA256SUMS) -eq 4 ]] || fail "SHA256SUMS does not list the four files"

# Runs $2... (the tool, maybe behind a launcher) on the bundled example and
# on a small generated store; the output files go to $1/, with the run's time
# stamps set to 0.
run_stores() {
  local out=$1 f
  shift
  mkdir -p "$out"
  "$@" -archive-file examples/knowledge.archive.jsonl -knowledge-file examples/knowledge.jsonl \
    -active-file "$out/example.active.jsonl" -audit-file "$out/example.audit.jsonl" -project-root examples/project
  "$@" -archive-file "$work/store/archive.jsonl" -knowledge-file "$work/store/knowledge.jsonl" \
    -active-file "$out/store.active.jsonl" -audit-file "$out/store.audit.jsonl" -project-root "$work/store/project"
  for f in "$out"/*.active.jsonl; do sed -E -i 's/"local_sanitized_ts":[0-9]+/"local_sanitized_ts":0/g' "$f"; done
  for f in "$out"/*.audit.jsonl; do sed -E -i 's/"ts":[0-9]+}$/"ts":0}/' "$f"; done
}
python3 bench/generate.py "$work/store" --mb 2 --symbols 0 >/dev/null
run_stores "$work/default" "$build/knowledge-sanitize"

for arch in x86_64 aarch64; do
  name=knowledge-sanitize-$version-$arch-linux
  mkdir "$work/$arch"
  tar -C "$work/$arch" -xzf "dist/$name.tar.gz"
  contents=$(cd "$work/$arch" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
  [[ $contents == "./$name ./$name/CHANGELOG.md ./$name/LICENSE ./$name/README.md ./$name/completions ./$name/completions/_knowledge-sanitize ./$name/completions/knowledge-sanitize.bash ./$name/completions/knowledge-sanitize.fish ./$name/knowledge-sanitize ./$name/knowledge-sanitize.1 " ]] ||
    fail "$name.tar.gz holds: $contents"
  dir=$work/$arch/$name
  for f in CHANGELOG.md LICENSE README.md completions/_knowledge-sanitize completions/knowledge-sanitize.bash \
      completions/knowledge-sanitize.fish; do
    cmp -s "$f" "$dir/$f" || fail "$name.tar.gz holds another $f than the source"
  done
  bin=$dir/knowledge-sanitize
  [[ -x $bin ]] || fail "$name/knowledge-sanitize is not executable"
  kind=$(LC_ALL=C file -b "$bin")
  [[ $kind == *"statically linked"* ]] || fail "$name/knowledge-sanitize: $kind"
  headers=$(LC_ALL=C readelf -ldW "$bin")
  if [[ $headers == *INTERP* || $headers == *"(NEEDED)"* ]]; then
    fail "$name/knowledge-sanitize names a program interpreter or a shared library"
  fi
  launcher=()
  [[ $arch == "$(uname -m)" ]] || launcher=("qemu-$arch")
  run_stores "$work/out-$arch" "${launcher[@]}" "$bin"
  if ! diff -r "$work/default" "$work/out-$arch" >/dev/null; then
    diff -r "$work/default" "$work/out-$arch" | head -n 20 >&2
    fail "the $arch release binary writes other output files than the build in $build"
  fi
  page=$(MANPAGER=cat MANWIDTH=100 man -l "$dir/knowledge-sanitize.1" 2>/dev/null | sed 's/.\x08//g')
  if [[ $page != *"knowledge-sanitize $version"* ]]; then
    fail "the man page in $name.tar.gz does not show version $version"
  fi
  echo "== $name.tar.gz: static binary, output files identical to those of $build/, man page $version"
done

deb=dist/knowledge-sanitize_${version}_$deb_arch.deb
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "$deb has version $(dpkg-deb -f "$deb" Version)"
tar -tzf "dist/knowledge-sanitize-$version.tar.gz" >"$work/source.list"
grep -qx "knowledge-sanitize-$version/CMakeLists.txt" "$work/source.list" ||
  fail "the source tarball has no knowledge-sanitize-$version/CMakeLists.txt"
if grep -E "^knowledge-sanitize-$version/(dist|build[^/]*)/|/\.git$" "$work/source.list" | head -n 3 >&2; then
  fail "the source tarball holds build or release files"
fi
echo "== dist/: $(echo "$expected" | tr '\n' ' ')checked"
