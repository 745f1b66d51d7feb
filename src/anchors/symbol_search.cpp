// The identifier check: does `rg` find the identifier under the project root?
#include <cstdlib>
#include <string>
#include <vector>

#include "anchors/anchor_checks.h"
#include "anchors/rg_search.h"
#include "platform/child/process.h"

namespace ks {

std::string rootArgument(const std::string& root) { return root.starts_with('-') ? "./" + root : root; }

Result<ChildOutcome> searchOneSymbol(const std::string& rgPath, const std::string& symbol, const std::string& root,
                                     std::chrono::milliseconds limit) {
  // One match in one file is enough and only file names are printed (to the
  // null device); the exit status is the answer. The globs leave out the
  // directories .git, .tovik and node_modules.
  const std::vector<std::string> argv{
      rgPath, "--files-with-matches", "--fixed-strings", "--max-count", "1",
      "-g", "!.git/**", "-g", "!.tovik/**", "-g", "!node_modules/**",
      symbol, rootArgument(root),
  };
  return runWithTimeLimit(argv, limit);
}

std::vector<std::string> combinedSearchArguments(const std::string& ripgrep, const std::string& pattern,
                                                 const std::string& root) {
  return {
      ripgrep, "--no-config", "--only-matching", "--no-filename", "--no-line-number",
      "--color", "never", "-g", "!.git/**", "-g", "!.tovik/**", "-g", "!node_modules/**",
      "--regexp", pattern, rootArgument(root),
  };
}

Result<bool> AnchorChecks::symbolExists(const std::string& symbol) {
  if (projectRoot_.empty()) return false;
  if (auto hit = symbolCache_.find(symbol); hit != symbolCache_.end()) return hit->second;

  // PATH is read anew for every identifier that is not cached yet.
  std::optional<std::string> rgPath = findProgram("rg", std::getenv("PATH"));
  if (!rgPath) {
    symbolCache_.emplace(symbol, false);
    return false;
  }

  Result<ChildOutcome> outcome = searchOneSymbol(*rgPath, symbol, projectRoot_);
  if (!outcome) return fail(Error::wrap("run rg for symbol \"" + symbol + "\"", std::move(outcome.error())));

  // Exit status 0 is found; any other status, or an end by a signal (the kill
  // at the limit included), is not found.
  const bool found = outcome->exited && outcome->status == 0;
  symbolCache_.emplace(symbol, found);
  return found;
}

}  // namespace ks
