// Lexical path work, cleaning and cutting; never consults the file system.
#pragma once

#include <string>
#include <string_view>

namespace ks {

// Runs of "/" become one; "." elements go; ".." removes the nearest earlier
// element that is not ".." (kept at the start of a relative path, dropped at
// the start of an absolute one); no trailing "/" except for "/" itself; an
// empty result is ".".
std::string cleanPath(std::string_view path);

// A path cut at its last "/": the folder part before it and the name after
// it. The folder of a path without "/" is "."; of a path whose last "/" is its
// first character, "/". Nothing is cleaned, and the name may be empty (a path
// ending in "/") or "." or "..". The views point into `path` (or at constant
// text) and live as long as it does.
//
// Example: "a/b/c.jsonl" gives {"a/b", "c.jsonl"}, "c.jsonl" {".", "c.jsonl"},
// "/c.jsonl" {"/", "c.jsonl"}, "a//b" {"a/", "b"}, "a/" {"a", ""}.
struct FolderAndName {
  std::string_view folder;
  std::string_view name;
};
FolderAndName splitFolderAndName(std::string_view path);

}  // namespace ks
