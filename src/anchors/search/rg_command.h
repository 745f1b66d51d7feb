// How the tool runs rg: the program looked up on PATH, the command lines of
// the two kinds of search (the one-identifier search, and the search that asks
// a proven ripgrep for many identifiers at once, whose output
// anchors/search/combined_answers.h reads), the directories both leave out,
// and the one warning that the combined output may hold besides identifiers.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/child/process.h"

namespace ks {

// The longest one search may take before its process group is killed.
constexpr std::chrono::milliseconds kSearchLimit{5000};

// The globs that leave the directories .git, .tovik and node_modules out of
// every search. The combined answers equal the one-identifier answers only
// because both searches walk the same files, so both take these.
inline constexpr std::array<std::string_view, 3> kExcludeGlobs = {"!.git/**", "!.tovik/**", "!node_modules/**"};

// What rg prints after the matches of a file in which it then met a NUL byte,
// up to the byte's description; the same in every proven release, and part
// of what recognises one (anchors/search/ripgrep_probe.h). The whole line is
// kBinaryWarning, then kBinaryWarningOffset, the offset in decimal and ")".
inline constexpr std::string_view kBinaryWarning = "WARNING: stopped searching binary file after match (found ";
inline constexpr std::string_view kBinaryWarningOffset = "\"\\0\" byte around offset ";

// The program found as "rg" by a search of PATH, read anew on every call;
// nothing when there is none.
std::optional<std::string> findRg();

// The root as rg is given it: rg reads an argument that begins with "-" as
// an option, and "./" in front keeps such a root a path to the same
// directory.
std::string rootArgument(const std::string& root);

// Runs the one-identifier search for `symbol` under `root` with the program
// found on PATH as `rgPath`, its streams on the null device, killed after
// `limit`. Its exit status is the answer: 0 is found; any other status, or
// an end by a signal (the kill at the limit included), is not found. Fails
// only when it cannot be started or waited for, the error naming the
// identifier ("run rg for symbol %q: %w").
Result<bool> searchOneSymbol(const std::string& rgPath, const std::string& symbol, const std::string& root,
                             std::chrono::milliseconds limit = kSearchLimit);

// The combined search: every match of the regular expression `pattern`
// printed alone on a line (no file name, no line number, no colour), no
// configuration file, the same exclusions and root as the one-identifier
// search.
std::vector<std::string> combinedSearchArguments(const std::string& ripgrep, const std::string& pattern,
                                                 const std::string& root);

}  // namespace ks
