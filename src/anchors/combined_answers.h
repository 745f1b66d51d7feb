// The answers for many identifiers from searches that ask rg for all of them
// at once: which identifiers each pass searches, what its printed lines
// mean, and which identifiers stay open for a search of their own.
//
// A pass prints every match, leftmost-first and without overlap, one per
// line (`rg -o`), with the identifiers given longest first. An identifier
// inside a printed match is found; one that no printed match could have
// hidden (see anchors/symbol_overlap.h) is missing; the others are searched
// again, alone with each other, in the next pass, until a pass prints
// nothing or fewer than kMinPass identifiers are left. Each pass that prints
// decides at least one identifier, so passes never walk the tree more often
// than the one-identifier searches would; a last identifier left open is
// given its own search.
//
//   CombinedAnswers a({"load_index", "index_rows", "scan_rows"});
//   a.startPass();                // all three, longest first
//   a.takeLine("load_index");     // from "load_index_rows": hides "index_rows"
//   a.finishPass();               // load_index found, scan_rows missing
//   a.startPass();                // "index_rows" alone
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "anchors/symbol_overlap.h"

namespace ks {

class CombinedAnswers {
 public:
  enum class Answer : uint8_t { open, found, missing };
  static constexpr size_t kMinPass = 2;

  // `symbols`: distinct identifiers; the views must outlive the object.
  explicit CombinedAnswers(std::vector<std::string_view> symbols);

  // Begins the next pass and returns its identifiers, longest first (the
  // order in which rg is to be given them); empty when no pass is left.
  const std::vector<std::string_view>& startPass();
  // The pass's identifiers joined by line feeds, each followed by one: a
  // pattern file for `rg -f -`.
  std::string patternLines() const;
  // The longest identifier of the pass, in bytes.
  size_t longestInPass() const;
  // The pass's identifier that comes first in the order given to the
  // constructor.
  std::string_view firstOfPass() const;

  // One line of the pass's output. False when it is neither one of the
  // pass's identifiers nor rg's binary-file warning: the output is then not
  // what this reading of it assumes, and the pass must be given up.
  bool takeLine(std::string_view line);
  // Whether the pass printed an identifier.
  bool printedAny() const { return printedAny_; }
  // The pass ended normally (rg's exit status 0 or 1 agreeing with what it
  // printed): decides its identifiers as above.
  void finishPass();
  // Every identifier of the pass is missing (rg reported an error, and a
  // search of the first one alone did too). Ends the passes.
  void passMissing();
  // Gives up the passes: what is open stays open.
  void stop() {
    pass_.clear();
    stopped_ = true;
  }

  size_t size() const { return symbols_.size(); }
  std::string_view symbol(size_t i) const { return symbols_[i]; }
  Answer answer(size_t i) const { return answers_[i]; }

 private:
  std::vector<std::string_view> symbols_;
  std::vector<Answer> answers_;
  std::vector<uint32_t> pass_;           // symbol numbers of the pass, longest first
  std::vector<uint32_t> next_;           // those to search in the next pass
  std::vector<std::string_view> texts_;  // the pass's identifiers, as pass_
  std::unordered_map<std::string_view, uint32_t> index_;  // identifier -> place in pass_
  std::unique_ptr<SymbolOverlap> overlap_;
  std::vector<bool> taken_;  // by place in pass_: printed already
  bool printedAny_ = false;
  bool stopped_ = false;
};

}  // namespace ks
