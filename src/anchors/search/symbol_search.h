// The identifier check against the project root: does rg find the identifier
// anywhere under it? Answers are kept for the run.
//
// Example: with the root "proj", symbolExists("load_config") launches rg once;
// asking again answers from the cache. answerSymbols({...}) ahead of it can
// answer many identifiers with one search, which symbolExists then reads.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"

namespace ks {

class SymbolSearch {
 public:
  // `projectRoot` as configured (links resolved); empty: no root, so every
  // identifier counts as missing and nothing is launched.
  explicit SymbolSearch(std::string projectRoot) : projectRoot_(std::move(projectRoot)) {}

  // Searches the project tree for `symbol` with rg, once per identifier per
  // run. Fails only when rg is found but cannot be launched ("run rg for
  // symbol %q: %w").
  Result<bool> symbolExists(const std::string& symbol);
  // Answers `symbols` (distinct) ahead of symbolExists, together, when the
  // rg on PATH is a proven ripgrep and nothing forbids it
  // (anchors/search/combined_search.cpp): fills symbolCache with the answers
  // that its one-identifier searches would give, and leaves out what it
  // cannot decide, which symbolExists then searches alone. Fails only as
  // symbolExists does, for a search of one identifier that cannot start.
  Status answerSymbols(const std::vector<std::string_view>& symbols);

  // Identifier -> found, for every identifier answered so far.
  const std::unordered_map<std::string, bool>& symbolCache() const { return symbolCache_; }

 private:
  std::string projectRoot_;
  std::unordered_map<std::string, bool> symbolCache_;
};

}  // namespace ks
