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

// Appends the group text of each match that `next(content, from)` finds and
// that is not yet in `values`, left to right without overlap, until `values`
// holds `limit` texts. Returns true when the limit was reached.
template <class NextMatch, class Text>
bool collectMatches(NextMatch next, std::string_view content, size_t limit, std::vector<Text>& values) {
  for (auto m = next(content, 0); m; m = next(content, m->end)) {
    if (addDistinct(content.substr(m->groupBegin, m->groupEnd - m->groupBegin), limit, values)) return true;
  }
  return false;
}

}  // namespace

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
