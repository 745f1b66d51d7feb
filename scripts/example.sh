#!/usr/bin/env bash
# Installs what is missing, builds the tool, runs it on the bundled example
# store and shows the two files it wrote. The build has a folder of its own,
# build-example/, so that it neither rebuilds nor is rebuilt by the build/ of
# an install from source or of scripts/test.sh, which use other build types.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
bash scripts/install-deps.sh
cmake -S . -B build-example -DCMAKE_BUILD_TYPE=Release -DKS_BUILD_TESTS=OFF >/dev/null
cmake --build build-example -j"$(ks_jobs)" --target knowledge-sanitize
out=$(mktemp -d)
./build-example/knowledge-sanitize \
  -archive-file examples/knowledge.archive.jsonl \
  -knowledge-file examples/knowledge.jsonl \
  -active-file "$out/knowledge.active.jsonl" \
  -audit-file "$out/knowledge.audit.jsonl" \
  -project-root examples/project
echo "== $out/knowledge.active.jsonl"
cat "$out/knowledge.active.jsonl"
echo "== $out/knowledge.audit.jsonl"
cat "$out/knowledge.audit.jsonl"
