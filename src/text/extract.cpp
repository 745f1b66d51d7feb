#include "text/extract.h"

#include <algorithm>

#include "text/anchor_match.h"

namespace ks {

namespace {

// Lists hold at most a handful of texts (8 paths, 6 identifiers), so the list
// itself serves as the seen set. The reservation is capped so that an absurd
// limit cannot make the allocation fail.
constexpr size_t kMaxReserve = 64;
constexpr size_t kSymbolLimit = 6;

// Appends `candidate` unless `values` holds it already. Returns true when
// `values` has reached `limit`.
template <class Text>
bool addDistinct(std::string_view candidate, size_t limit, std::vector<Text>& values) {
  if (std::find(values.begin(), values.end(), candidate) != values.end()) return false;
  values.emplace_back(candidate);
  return values.size() >= limit;
}

// Appends the first-group text of each match of `re` in `content` that is not
// yet in `values`, left to right without overlap, until `values` holds
// `limit` texts. Returns true when the limit was reached.
//
// RE2::Match runs on the whole text with a moving start, so "^" and "\b"
// judge each resume point by the text before it.
bool collectMatches(const RE2& re, std::string_view content, size_t limit, std::vector<std::string>& values) {
  if (re.NumberOfCapturingGroups() < 1) return false;
  re2::StringPiece text(content.data(), content.size());
  re2::StringPiece groups[2];
  size_t pos = 0;
  while (pos <= content.size() && re.Match(text, pos, content.size(), RE2::UNANCHORED, groups, 2)) {
    size_t matchEnd = static_cast<size_t>(groups[0].data() - content.data()) + groups[0].size();
    // An empty match would not move on; step past one byte then. None of
    // the tool's patterns can match the empty text.
    pos = groups[0].empty() ? matchEnd + 1 : matchEnd;
    // A group that took no part in the match gives the empty text.
    if (addDistinct(std::string_view(groups[1].data(), groups[1].size()), limit, values)) return true;
  }
  return false;
}

// The same with a hand-written matcher: `next(content, from)` gives the next
// match.
template <class NextMatch, class Text>
bool collectMatches(NextMatch next, std::string_view content, size_t limit, std::vector<Text>& values) {
  for (auto m = next(content, 0); m; m = next(content, m->end)) {
    if (addDistinct(content.substr(m->groupBegin, m->groupEnd - m->groupBegin), limit, values)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> extractUnique(const RE2& re, std::string_view content, size_t limit) {
  std::vector<std::string> values;
  values.reserve(std::min(limit, kMaxReserve));
  if (limit == 0) return values;
  collectMatches(re, content, limit, values);
  return values;
}

void findFileAnchors(std::string_view content, size_t limit, std::vector<std::string_view>& out) {
  out.clear();
  if (limit == 0) return;
  collectMatches(nextPathMatch, content, limit, out);
}

void findSymbols(std::string_view content, std::vector<std::string_view>& out) {
  out.clear();
  if (collectMatches(nextBacktickSymbolMatch, content, kSymbolLimit, out)) return;
  collectMatches(nextCallSymbolMatch, content, kSymbolLimit, out);
}

std::vector<std::string> extractFileAnchors(std::string_view content, size_t limit) {
  std::vector<std::string_view> found;
  found.reserve(std::min(limit, kMaxReserve));
  findFileAnchors(content, limit, found);
  std::vector<std::string> values;
  values.reserve(std::min(limit, kMaxReserve));
  values.assign(found.begin(), found.end());
  return values;
}

std::vector<std::string> extractSymbols(std::string_view content) {
  std::vector<std::string_view> found;
  found.reserve(kSymbolLimit);
  findSymbols(content, found);
  std::vector<std::string> symbols;
  symbols.reserve(kSymbolLimit);
  symbols.assign(found.begin(), found.end());
  return symbols;
}

}  // namespace ks
