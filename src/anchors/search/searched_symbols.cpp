#include "anchors/search/searched_symbols.h"

#include <algorithm>
#include <unordered_set>

#include "text/extract.h"

namespace ks {

std::span<const std::string_view> searchedSymbolsOf(std::span<const std::string_view> fileAnchors,
                                                    std::span<const std::string_view> symbols) {
  if (!fileAnchors.empty()) return {};
  return symbols.first(std::min(symbols.size(), kMaxSearchesPerEntry));
}

std::vector<std::string_view> searchedSymbols(const EntryList& entries) {
  std::vector<std::string_view> symbols;
  std::unordered_set<std::string_view> seen;
  std::vector<std::string_view> files;
  std::vector<std::string_view> found;
  for (const Entry* item : entries) {
    const std::string_view content = item->content();
    // One file anchor is enough to know that none of the entry's identifiers
    // is searched (searchedSymbolsOf gives none): they are not even listed.
    findFileAnchors(content, 1, files);
    if (!files.empty()) continue;
    findSymbols(content, found);
    for (std::string_view symbol : searchedSymbolsOf(files, found)) {
      if (seen.insert(symbol).second) symbols.push_back(symbol);
    }
  }
  return symbols;
}

}  // namespace ks
