#include "reference/extract_unique.h"

#include <algorithm>

namespace ks {

namespace {

// The reservation is capped so that an absurd limit cannot make the
// allocation fail.
constexpr size_t kMaxReserve = 64;

// Appends the first-group text of each match of `re` in `content` that is not
// yet in `values`, left to right without overlap, until `values` holds
// `limit` texts.
//
// RE2::Match runs on the whole text with a moving start, so "^" and "\b"
// judge each resume point by the text before it.
void collectMatches(const RE2& re, std::string_view content, size_t limit, std::vector<std::string>& values) {
  if (re.NumberOfCapturingGroups() < 1) return;
  re2::StringPiece text(content.data(), content.size());
  re2::StringPiece groups[2];
  size_t pos = 0;
  while (pos <= content.size() && re.Match(text, pos, content.size(), RE2::UNANCHORED, groups, 2)) {
    size_t matchEnd = static_cast<size_t>(groups[0].data() - content.data()) + groups[0].size();
    // An empty match would not move on; step past one byte then. None of
    // the tool's patterns can match the empty text.
    pos = groups[0].empty() ? matchEnd + 1 : matchEnd;
    // A group that took no part in the match gives the empty text.
    std::string_view candidate(groups[1].data(), groups[1].size());
    if (std::find(values.begin(), values.end(), candidate) != values.end()) continue;
    values.emplace_back(candidate);
    if (values.size() >= limit) return;
  }
}

}  // namespace

std::vector<std::string> extractUnique(const RE2& re, std::string_view content, size_t limit) {
  std::vector<std::string> values;
  values.reserve(std::min(limit, kMaxReserve));
  if (limit == 0) return values;
  collectMatches(re, content, limit, values);
  return values;
}

}  // namespace ks
