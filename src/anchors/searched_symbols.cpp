#include "anchors/searched_symbols.h"

#include <algorithm>
#include <unordered_set>

#include "text/anchor_match.h"
#include "text/extract.h"

namespace ks {

std::vector<std::string_view> searchedSymbols(const EntryList& entries) {
  std::vector<std::string_view> symbols;
  std::unordered_set<std::string_view> seen;
  std::vector<std::string_view> found;
  for (const Entry* item : entries) {
    const std::string_view content = item->content();
    // One path is enough to know that none of the entry's identifiers is
    // searched.
    if (nextPathMatch(content, 0)) continue;
    findSymbols(content, found);
    const size_t limit = std::min(found.size(), kMaxSearchesPerEntry);
    for (size_t i = 0; i < limit; ++i) {
      if (seen.insert(found[i]).second) symbols.push_back(found[i]);
    }
  }
  return symbols;
}

}  // namespace ks
