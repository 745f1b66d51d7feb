#!/usr/bin/env bash
# Checks the rules of the source layout (DESIGN.md, "The data's way"):
#  - an include points down, never up or sideways: the folders of src/ in
#    layers, and within src/platform/ the sub-libraries by job, which include
#    os/, memory/ and base/ only (os/ and memory/ include base/ only);
#    anchors/search/ (rg's side) lies below anchors/, which may include it;
#  - no folder of src/ holds more than 24 files or 2,000 lines directly;
#  - one descriptor owner (class Descriptor), readlink called from one file;
#  - no class has its members defined in more than two .cpp files.
# Prints every breach and fails when there is one.
#
#   scripts/check-layout.sh
set -euo pipefail
cd "$(dirname "$0")/.."

breaches=0
breach() {
  echo "layout: $*" >&2
  breaches=$((breaches + 1))
}

# The layer of a folder under src/ (or "main"); an include may name its own
# folder or a folder of a lower layer.
layer() {
  case $1 in
    base) echo 0 ;;
    platform/os | platform/memory) echo 1 ;;
    platform/read | platform/tree | platform/child | platform/write) echo 2 ;;
    json | text) echo 3 ;;
    core) echo 4 ;;
    anchors/search) echo 5 ;;
    ingest | anchors | output) echo 6 ;;
    cli) echo 7 ;;
    main) echo 8 ;;
    *) echo "" ;;
  esac
}

folder_of() {
  local path=${1#src/}
  case $path in
    main.cpp) echo main ;;
    platform/*/*) echo "platform/$(echo "$path" | cut -d/ -f2)" ;;
    anchors/search/*) echo anchors/search ;;
    */*) echo "${path%%/*}" ;;
    *) echo "" ;;
  esac
}

while IFS= read -r file; do
  from=$(folder_of "$file")
  from_layer=$(layer "$from")
  if [ -z "$from_layer" ]; then
    breach "$file: in no known folder"
    continue
  fi
  while IFS= read -r inc; do
    to=$(folder_of "src/$inc")
    to_layer=$(layer "$to")
    if [ -z "$to_layer" ]; then
      breach "$file includes $inc: in no known folder"
    elif [ "$to" != "$from" ] && [ "$to_layer" -ge "$from_layer" ]; then
      breach "$file includes $inc: $from may not include $to"
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find src -name '*.cpp' -o -name '*.h' -o -name '*.inc' | sort)

while IFS= read -r dir; do
  files=$(find "$dir" -maxdepth 1 -type f | wc -l)
  lines=$(find "$dir" -maxdepth 1 -type f -exec cat {} + | wc -l)
  ((files <= 24)) || breach "$dir holds $files files (at most 24)"
  ((lines <= 2000)) || breach "$dir holds $lines lines (at most 2,000)"
done < <(find src -mindepth 1 -type d | sort)

owners=$(grep -rlE '^(class|struct) Descriptor\b' src | wc -l)
((owners == 1)) || breach "$owners files define a Descriptor type (one owner wanted)"
readers=$(grep -rlE '\breadlink(at)?\(' src | wc -l)
((readers <= 1)) || breach "readlink is called from $readers files: $(grep -rlE '\breadlink(at)?\(' src | tr '\n' ' ')"

# Member definitions at the start of a line: "Type Class::member(" or
# "Class::Class(".
while read -r count class; do
  ((count <= 2)) || breach "class $class has members defined in $count .cpp files"
done < <(grep -rHoE '^[A-Za-z_][A-Za-z0-9_:<>,&* ]*\b[A-Z][A-Za-z0-9]*::~?[A-Za-z_][A-Za-z0-9_]*\(' src --include='*.cpp' |
  sed -E 's/^([^:]*):.*\b([A-Z][A-Za-z0-9]*)::~?[A-Za-z_][A-Za-z0-9_]*\($/\1 \2/' | sort -u | awk '{print $2}' |
  sort | uniq -c)

if ((breaches > 0)); then
  echo "layout: $breaches breach(es)" >&2
  exit 1
fi
echo "layout: every rule holds"
