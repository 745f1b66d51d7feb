// Answering many identifiers with one rg search over the tree instead of one
// search each. Every answer given here equals the one the one-identifier search
// of that identifier gives; DESIGN.md ("One search for many identifiers")
// says why, and when the searches stay one per identifier.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "anchors/search/combined_answers.h"
#include "anchors/search/rg_command.h"
#include "anchors/search/ripgrep_probe.h"
#include "anchors/search/search_errors.h"
#include "anchors/search/symbol_search.h"
#include "platform/child/process.h"
#include "platform/read/file_probe.h"

namespace ks {

namespace {

// With fewer identifiers the one-identifier searches cost no more walks of the
// tree than a combined search and the reading of rg's file.
constexpr size_t kMinCombined = 3;

// What rg's output pipe is asked to hold while the automaton is built (about
// 40 ms at 20,000 identifiers): with the system's 64 KiB rg stops at its
// first writes and waits; 1 MiB holds most of what it prints meanwhile, and
// is what Linux lets any user ask by default.
constexpr int kOutputPipeBytes = 1 << 20;

bool environmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

Status SymbolSearch::answerSymbols(const std::vector<std::string_view>& symbols) {
  if (projectRoot_.empty() || symbols.size() < kMinCombined) return {};
  // The user asks for the one-identifier searches.
  if (environmentSet("KNOWLEDGE_SANITIZE_SEPARATE_SEARCHES")) return {};
  // A configuration file can change what each one-identifier search answers
  // (letter case, file types, line length limits, inverted matches); the
  // combined search could not follow it.
  if (environmentSet("RIPGREP_CONFIG_PATH")) return {};
  // Given a file, rg answers "binary file matches" rather than the matches.
  if (!isDirectory(projectRoot_)) return {};
  const std::optional<std::string> rgPath = findRg();
  if (!rgPath) return {};
  const std::optional<std::string> ripgrep = provenRipgrep(*rgPath);
  if (!ripgrep) return {};

  // The pattern needs only the identifiers' bytes and the shortest length;
  // the automaton that reads the output is built once rg runs, while it
  // walks the tree, its output meanwhile held in the pipe.
  CombinedAnswers answers(symbols);
  if (!answers.searchable()) return {};
  const std::vector<std::string> argv = combinedSearchArguments(*ripgrep, answers.pattern(), projectRoot_);
  // The search stands for one search per identifier, so it has their time
  // together, from its launch (the building counts within it).
  const auto limit = kSearchLimit * static_cast<int64_t>(answers.size());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  SearchErrors errors;
  Result<StreamOutcome> ran = runStreaming(
      argv, {}, [&](std::string_view block) { return answers.take(block); }, limit,
      [&](std::string_view block) { errors.take(block); },
      {.meanwhile = [&] { answers.build(); }, .outputPipeBytes = kOutputPipeBytes});
  // Not started, stopped, killed by something else than the limit, output
  // not understood: the one-identifier searches take over (and the first of
  // them reports a program that cannot start).
  if (!ran || ran->stopped) return {};
  errors.finish();
  if (ran->child.timedOut) {
    // No time is left for the searches it stands for: what it printed is
    // found, the rest missing, as their own searches would have answered
    // with no time left. After an error report even a printed identifier
    // is in doubt (its own search might have met the error), so none is
    // found.
    if (errors.reported()) {
      answers.allMissing();
    } else {
      answers.decidePrinted();
    }
  } else if (!ran->child.exited || !answers.finish()) {
    return {};
  } else if (const int status = ran->child.status;
             (status == 0 && answers.printedAny()) || (status == 1 && !answers.printedAny())) {
    answers.decide();
  } else if (status == 2 && errors.lasting()) {
    // A file it could not open or a folder it could not list: each
    // one-identifier search meets it too and then answers not found,
    // however much it matched.
    answers.allMissing();
  } else if (status == 2) {
    // An error met while reading a file, or one not told apart: a
    // one-identifier search that stops at an earlier match in that file
    // never meets it, and rg prints nothing of a file it failed to read to
    // the end, not even the runs before the error. No answer can be told
    // from the output; each identifier is searched alone, within the time
    // left.
    for (size_t i = 0; i < answers.size(); ++i) {
      const std::string symbol(answers.symbol(i));
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= std::chrono::milliseconds::zero()) {
        symbolCache_.emplace(symbol, false);
        continue;
      }
      Result<bool> alone = searchOneSymbol(*rgPath, symbol, projectRoot_, std::min(left, kSearchLimit));
      if (!alone) return fail(std::move(alone.error()));
      symbolCache_.emplace(symbol, *alone);
    }
  } else {
    return {};
  }

  // Every identifier is decided here: found or missing (those searched
  // alone above are in the cache already, and emplace keeps them).
  for (size_t i = 0; i < answers.size(); ++i) {
    if (answers.answer(i) == CombinedAnswers::Answer::open) continue;
    symbolCache_.emplace(std::string(answers.symbol(i)), answers.answer(i) == CombinedAnswers::Answer::found);
  }
  return {};
}

}  // namespace ks
