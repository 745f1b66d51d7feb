// Anchor extraction: file paths and identifiers named in a content text.
#pragma once

#include <re2/re2.h>

#include <string>
#include <string_view>
#include <vector>

namespace ks {

// First-group texts of the matches of `re` in `content`, distinct, in order of
// first appearance, at most `limit` (>= 1). Works for any compiled pattern;
// it is the reference that the hand-written matchers are tested against.
std::vector<std::string> extractUnique(const RE2& re, std::string_view content, size_t limit);

// The file anchors of `content`: exactly extractUnique(*pathRE, content,
// limit), found by a matcher written for pathRE. Classification calls this.
std::vector<std::string> extractFileAnchors(std::string_view content, size_t limit);

// Identifiers between backticks, then identifiers written as calls; distinct,
// at most 6 (backtickSymbolRE, then callSymbolRE, by their own matchers).
std::vector<std::string> extractSymbols(std::string_view content);

// The same two lists as views into `content`, written over `out` so that a
// list reused from entry to entry allocates nothing.
void findFileAnchors(std::string_view content, size_t limit, std::vector<std::string_view>& out);
void findSymbols(std::string_view content, std::vector<std::string_view>& out);

}  // namespace ks
