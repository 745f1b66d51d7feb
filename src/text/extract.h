// Anchor extraction: file paths and identifiers named in a content text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ks {

// The file anchors of `content`: the first-group texts of the pathRE matches,
// distinct, in order of first appearance, at most `limit`, found by a matcher
// written for pathRE. Classification calls this.
std::vector<std::string> extractFileAnchors(std::string_view content, size_t limit);

// Identifiers between backticks, then identifiers written as calls; distinct,
// at most 6 (backtickSymbolRE, then callSymbolRE, by their own matchers).
std::vector<std::string> extractSymbols(std::string_view content);

// The same two lists as views into `content`, written over `out` so that a
// list reused from entry to entry allocates nothing.
void findFileAnchors(std::string_view content, size_t limit, std::vector<std::string_view>& out);
void findSymbols(std::string_view content, std::vector<std::string_view>& out);

}  // namespace ks
