// The identifier check: does `rg` find the identifier under the project root?
#include "anchors/search/symbol_search.h"

#include <optional>
#include <utility>

#include "anchors/search/rg_command.h"

namespace ks {

Result<bool> SymbolSearch::symbolExists(const std::string& symbol) {
  if (projectRoot_.empty()) return false;
  if (auto hit = symbolCache_.find(symbol); hit != symbolCache_.end()) return hit->second;

  // PATH is read anew for every identifier that is not cached yet.
  std::optional<std::string> rgPath = findRg();
  if (!rgPath) {
    symbolCache_.emplace(symbol, false);
    return false;
  }

  Result<bool> found = searchOneSymbol(*rgPath, symbol, projectRoot_);
  if (!found) return fail(std::move(found.error()));
  symbolCache_.emplace(symbol, *found);
  return *found;
}

}  // namespace ks
