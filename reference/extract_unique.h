// Anchor extraction by the engine: the reference that the hand-written
// matchers behind extractFileAnchors and extractSymbols are tested against.
#pragma once

#include <re2/re2.h>

#include <string>
#include <string_view>
#include <vector>

namespace ks {

// First-group texts of the matches of `re` in `content`, distinct, in order of
// first appearance, at most `limit` (>= 1). Works for any compiled pattern.
std::vector<std::string> extractUnique(const RE2& re, std::string_view content, size_t limit);

}  // namespace ks
