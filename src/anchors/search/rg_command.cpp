/*
 * Builds the argument lists for both kinds of rg search; the one-identifier search is also run
 * here, while the combined one is handed back for the caller to launch and read as a stream.
 */
#include "anchors/search/rg_command.h"

#include <cstdlib>
#include <utility>

namespace ks {

namespace {

void appendExcludeGlobs(std::vector<std::string>& argv) {
  for (std::string_view glob : kExcludeGlobs) {
    argv.emplace_back("-g");
    argv.emplace_back(glob);
  }
}

}  // namespace

std::optional<std::string> findRg() { return findProgram("rg", std::getenv("PATH")); }

std::string rootArgument(const std::string& root) { return root.starts_with('-') ? "./" + root : root; }

Result<bool> searchOneSymbol(const std::string& rgPath, const std::string& symbol, const std::string& root,
                             std::chrono::milliseconds limit) {
  // One match in one file is enough and only file names are printed (to the
  // null device); the exit status is the answer.
  std::vector<std::string> argv{rgPath, "--files-with-matches", "--fixed-strings", "--max-count", "1"};
  appendExcludeGlobs(argv);
  // Without --regexp rg takes the first positional argument as the pattern and the next as the
  // path, so the symbol must come before the root.
  argv.push_back(symbol);
  argv.push_back(rootArgument(root));
  Result<ChildOutcome> outcome = runWithTimeLimit(argv, limit);
  if (!outcome) return fail(Error::wrap("run rg for symbol \"" + symbol + "\"", std::move(outcome.error())));
  return outcome->exited && outcome->status == 0;
}

std::vector<std::string> combinedSearchArguments(const std::string& ripgrep, const std::string& pattern,
                                                 const std::string& root) {
  // A path or line number in front of a match would make CombinedAnswers::take refuse the output:
  // in "src/a.c:foo" the '/' follows a run.
  std::vector<std::string> argv{ripgrep, "--no-config", "--only-matching", "--no-filename", "--no-line-number",
                                "--color", "never"};
  appendExcludeGlobs(argv);
  // As --regexp supplies the pattern, rg reads the remaining positional argument as a path.
  argv.insert(argv.end(), {"--regexp", pattern, rootArgument(root)});
  return argv;
}

}  // namespace ks
