// Anchor extraction: file paths and identifiers named in a content text.
#pragma once

#include <re2/re2.h>

#include <string>
#include <string_view>
#include <vector>

namespace ks {

// First-group texts of the matches of `re` in `content`, distinct, in order of
// first appearance, at most `limit` (>= 1).
std::vector<std::string> extractUnique(const RE2& re, std::string_view content, size_t limit);

// Identifiers between backticks, then identifiers written as calls; distinct,
// at most 6.
std::vector<std::string> extractSymbols(std::string_view content);

}  // namespace ks
