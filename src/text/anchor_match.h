// Find-all matchers written for the three anchor patterns (pathRE,
// backtickSymbolRE, callSymbolRE): each gives the leftmost match that starts
// at or after `from`, exactly as the pattern dialect does when searching the
// whole text from that position ("^" only at the start of the text, "\b"
// judged by the byte before). Patterns and matchers are checked against each
// other on generated texts in the tests.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace ks {

struct AnchorMatch {
  size_t groupBegin;  // the first capturing group: the anchor
  size_t groupEnd;
  size_t end;  // where the match ends and the next search resumes
};

// pathRE: "(?:^|[`(\s])((?:[A-Za-z0-9_.-]+/)+[A-Za-z0-9_.-]+\.[A-Za-z0-9_-]+)"
std::optional<AnchorMatch> nextPathMatch(std::string_view text, size_t from);

// backtickSymbolRE: "`([A-Za-z_][A-Za-z0-9_]{2,})`"
std::optional<AnchorMatch> nextBacktickSymbolMatch(std::string_view text, size_t from);

// callSymbolRE: "\b([A-Za-z_][A-Za-z0-9_]{2,})\("
std::optional<AnchorMatch> nextCallSymbolMatch(std::string_view text, size_t from);

}  // namespace ks
