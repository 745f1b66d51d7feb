// The identifier check: does `rg` find the identifier under the project root?
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "anchors/anchor_checks.h"
#include "platform/process.h"

namespace ks {

namespace {

// The longest one search may take before the child is killed.
constexpr std::chrono::milliseconds searchLimit{5000};

// rg reads an argument that begins with "-" as an option; "./" in front keeps
// such a root a path to the same directory.
std::string rootArgument(const std::string& root) { return root.starts_with('-') ? "./" + root : root; }

}  // namespace

Result<bool> AnchorChecks::symbolExists(const std::string& symbol) {
  if (projectRoot_.empty()) return false;
  if (auto hit = symbolCache_.find(symbol); hit != symbolCache_.end()) return hit->second;

  // PATH is read anew for every identifier that is not cached yet.
  std::optional<std::string> rgPath = findProgram("rg", std::getenv("PATH"));
  if (!rgPath) {
    symbolCache_.emplace(symbol, false);
    return false;
  }

  // One match in one file is enough and only file names are printed (to the
  // null device); the exit status is the answer. The globs leave out the
  // directories .git, .tovik and node_modules.
  const std::vector<std::string> argv{
      *rgPath, "--files-with-matches", "--fixed-strings", "--max-count", "1",
      "-g", "!.git/**", "-g", "!.tovik/**", "-g", "!node_modules/**",
      symbol, rootArgument(projectRoot_),
  };
  Result<ChildOutcome> outcome = runWithTimeLimit(argv, searchLimit);
  if (!outcome) return fail(Error::wrap("run rg for symbol \"" + symbol + "\"", std::move(outcome.error())));

  // Exit status 0 is found; any other status, or an end by a signal (the kill
  // at the limit included), is not found.
  const bool found = outcome->exited && outcome->status == 0;
  symbolCache_.emplace(symbol, found);
  return found;
}

}  // namespace ks
