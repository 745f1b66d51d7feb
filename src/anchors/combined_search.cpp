// Answering many identifiers with one rg search over the tree instead of one
// search each. Every answer given here equals the one the one-identifier search
// of that identifier gives; DESIGN.md ("One search for many identifiers")
// says why, and when the searches stay one per identifier.
#include <cstdlib>
#include <string>
#include <vector>

#include "anchors/anchor_checks.h"
#include "anchors/combined_answers.h"
#include "anchors/rg_search.h"
#include "anchors/ripgrep_probe.h"
#include "platform/file_probe.h"
#include "platform/process.h"

namespace ks {

namespace {

// With fewer identifiers the one-identifier searches cost no more walks of the
// tree than a combined search and the reading of rg's file.
constexpr size_t kMinCombined = 3;

bool environmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

Status AnchorChecks::answerSymbols(const std::vector<std::string_view>& symbols) {
  if (projectRoot_.empty() || symbols.size() < kMinCombined) return {};
  // The user asks for the one-identifier searches.
  if (environmentSet("KNOWLEDGE_SANITIZE_SEPARATE_SEARCHES")) return {};
  // A configuration file can change what each one-identifier search answers
  // (letter case, file types, line length limits, inverted matches); the
  // combined search could not follow it.
  if (environmentSet("RIPGREP_CONFIG_PATH")) return {};
  // Given a file, rg answers "binary file matches" rather than the matches.
  if (!isDirectory(projectRoot_)) return {};
  const std::optional<std::string> rgPath = findProgram("rg", std::getenv("PATH"));
  if (!rgPath) return {};
  const std::optional<std::string> ripgrep = provenRipgrep(*rgPath);
  if (!ripgrep) return {};

  CombinedAnswers answers(symbols);
  if (!answers.searchable()) return {};
  const std::vector<std::string> argv = combinedSearchArguments(*ripgrep, answers.pattern(), projectRoot_);
  Result<StreamOutcome> ran =
      runStreaming(argv, {}, [&](std::string_view block) { return answers.take(block); }, kSearchLimit);
  // Not started, stopped, killed at the limit, output not understood: the
  // one-identifier searches take over (and the first of them reports a
  // program that cannot start).
  if (!ran || ran->stopped || !ran->child.exited || !answers.finish()) return {};
  const int status = ran->child.status;
  if ((status == 0 && answers.printedAny()) || (status == 1 && !answers.printedAny())) {
    answers.decide();
  } else if (status == 2) {
    // An error of rg's own, such as an unreadable file or folder: each
    // one-identifier search meets it too and then answers not found, however
    // much it matched. The first identifier's own search tells whether the
    // error lasts.
    const std::string first(answers.symbol(0));
    Result<ChildOutcome> alone = searchOneSymbol(*rgPath, first, projectRoot_);
    if (!alone) return fail(Error::wrap("run rg for symbol \"" + first + "\"", std::move(alone.error())));
    if (!alone->exited || alone->status != 2) {
      symbolCache_.emplace(first, alone->exited && alone->status == 0);
      return {};
    }
    answers.allMissing();
  } else {
    return {};
  }

  // Every identifier is decided here: found or missing.
  for (size_t i = 0; i < answers.size(); ++i) {
    symbolCache_.emplace(std::string(answers.symbol(i)), answers.answer(i) == CombinedAnswers::Answer::found);
  }
  return {};
}

}  // namespace ks
