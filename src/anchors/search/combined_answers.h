// The answers for many identifiers from one rg search that prints every run
// of identifier characters in the tree.
//
// Identifiers are made of the bytes [0-9A-Za-z_]. Every place where one
// occurs lies inside a maximal run of the bytes the identifiers are made of,
// so the search asks rg for exactly those runs (`rg -o` with the pattern
// below, one run a line) and an identifier is found exactly when it occurs
// inside a printed run. Nothing can hide an identifier: every run is
// printed whole, whichever identifiers it holds. Runs shorter than the
// shortest identifier hold none and are not asked for (nor, past 64 bytes,
// counted out by rg: a pattern such as "[a-f]{60000,}" takes rg minutes to
// build, so the repeat stops at 64 and a longer shortest identifier simply
// finds nothing in the shorter runs printed).
//
//   CombinedAnswers a({"load_index", "index_rows", "scan_rows"});
//   a.pattern();                        // "[_ac-eilnorswx]{9,}"
//   ... launch rg with it ...
//   a.build();                          // the automaton, while rg walks the tree
//   a.take("x_load_index_rows\nrows_scan\n");
//   a.finish();                         // true: understood
//   a.decide();                         // load_index, index_rows found; scan_rows missing
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anchors/search/symbol_matcher.h"

namespace ks {

class CombinedAnswers {
 public:
  enum class Answer : uint8_t { open, found, missing };

  // `symbols`: distinct identifiers; the views must outlive the object.
  // Cheap: what the pattern needs. The automaton is made by build().
  explicit CombinedAnswers(std::vector<std::string_view> symbols);

  // Whether the identifiers can be answered this way: none empty, every
  // byte one of [0-9A-Za-z_] (so that the pattern is a plain class).
  bool searchable() const { return searchable_; }
  // The regular expression rg is given: a run of the identifiers' bytes,
  // at least as long as the shortest identifier, or 64 bytes when that is
  // shorter. Only when searchable().
  std::string pattern() const;
  // Makes the automaton that reads rg's output (at 20,000 identifiers
  // about 40 ms): called once rg runs, so that the two overlap. take() and
  // the answers make it first when it was not made. Only when searchable().
  void build();

  // The next block of rg's output, cut anywhere. False once the output is
  // not what this reading of it assumes: a line that is neither such a run
  // nor rg's binary-file warning. The search must then be given up.
  bool take(std::string_view block);
  // The output ended (a last line without a line feed counts as a line).
  // False when it was not understood.
  bool finish();
  // Whether a run was printed.
  bool printedAny() const { return printedAny_; }

  // The search ended normally (rg's exit status 0 or 1 agreeing with what
  // it printed): every identifier inside a printed run is found, every
  // other one missing.
  void decide();
  // Every identifier is missing (rg reported an error that a search of any
  // one identifier meets too).
  void allMissing();
  // The search was killed at its limit: every identifier inside the runs
  // printed so far is found, every other one missing. Without finish(); a
  // run cut short counts as far as it came.
  void decidePrinted();

  size_t size() const { return symbols_.size(); }
  std::string_view symbol(size_t i) const { return symbols_[i]; }
  Answer answer(size_t i) const { return answers_[i]; }

 private:
  bool endRun();
  bool refuse() {
    refused_ = true;
    return false;
  }

  std::vector<std::string_view> symbols_;
  std::vector<Answer> answers_;
  bool searchable_ = false;
  size_t shortest_ = 0;
  size_t repeat_ = 0;  // the fewest bytes of a run the pattern asks for
  bool inRun_[256] = {};  // by byte: one of the identifiers' bytes
  std::optional<SymbolMatcher> matcher_;  // given each run as it comes, cut where the blocks are
  size_t runLength_ = 0;      // bytes of the current run so far
  bool inOtherLine_ = false;  // within a line that begins with a byte no run holds
  std::string otherLine_;
  bool printedAny_ = false;
  bool refused_ = false;
};

}  // namespace ks
