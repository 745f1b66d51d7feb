# Helpers sourced by the scripts in this folder.

# The number of processors to build with: nproc where it exists (GNU), the
# POSIX getconf elsewhere (macOS, the BSDs), 2 when neither tells.
ks_jobs() {
  nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2
}

# The clang++ used for the fuzz targets and the libc++ build: $KS_CLANGXX when
# set, else clang++-19 (Debian), else the one of Homebrew's llvm. Prints
# nothing and fails when there is none.
ks_clangxx() {
  local c candidates=("${KS_CLANGXX:-}" clang++-19)
  command -v brew >/dev/null 2>&1 && candidates+=("$(brew --prefix llvm)/bin/clang++")
  for c in "${candidates[@]}"; do
    [ -n "$c" ] && command -v "$c" >/dev/null 2>&1 && { command -v "$c"; return 0; }
  done
  echo "clang++ 19 not found: run scripts/install-deps.sh --clang, or set KS_CLANGXX to a clang++ of version 19 or later" >&2
  return 1
}
