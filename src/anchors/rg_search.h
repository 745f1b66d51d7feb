// The command lines of the two kinds of rg search: the one-identifier search for
// one identifier, and the search that asks a proven ripgrep for many
// identifiers at once (anchors/combined_answers.h reads its output).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/child/process.h"

namespace ks {

// The longest one search may take before its process group is killed.
constexpr std::chrono::milliseconds kSearchLimit{5000};

// The root as rg is given it: rg reads an argument that begins with "-" as
// an option, and "./" in front keeps such a root a path to the same
// directory.
std::string rootArgument(const std::string& root);

// Runs the one-identifier search for `symbol` under `root` with the program found
// on PATH as `rgPath`: its streams on the null device, its exit status the
// answer (0: found), killed after `limit`. Fails only when it cannot be
// started or waited for.
Result<ChildOutcome> searchOneSymbol(const std::string& rgPath, const std::string& symbol, const std::string& root,
                                     std::chrono::milliseconds limit = kSearchLimit);

// The combined search: every match of the regular expression `pattern`
// printed alone on a line (no file name, no line number, no colour), no
// configuration file, the same exclusions and root as the one-identifier
// search.
std::vector<std::string> combinedSearchArguments(const std::string& ripgrep, const std::string& pattern,
                                                 const std::string& root);

}  // namespace ks
