#include "anchors/combined_answers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace ks {
namespace {

using Answer = CombinedAnswers::Answer;

// What `rg -o` with these fixed strings prints for `lines`: per line, from
// left to right, the match that begins first, of those beginning there the
// one given first, then on after its end.
std::vector<std::string> printedMatches(const std::vector<std::string_view>& patterns,
                                        const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    size_t pos = 0;
    while (pos < line.size()) {
      size_t bestAt = std::string::npos;
      std::string_view best;
      for (std::string_view p : patterns) {
        size_t at = line.find(p, pos);
        if (at < bestAt) bestAt = at, best = p;
      }
      if (bestAt == std::string::npos) break;
      out.emplace_back(best);
      pos = bestAt + best.size();
    }
  }
  return out;
}

// Runs the passes against the model of rg above; returns how many ran.
int runPasses(CombinedAnswers& a, const std::vector<std::string>& lines) {
  int passes = 0;
  for (;;) {
    const std::vector<std::string_view>& pass = a.startPass();
    if (pass.empty()) return passes;
    ++passes;
    for (const std::string& m : printedMatches(pass, lines)) EXPECT_TRUE(a.takeLine(m)) << m;
    a.finishPass();
  }
}

TEST(CombinedAnswers, PassesFindWhatAnOverlapHid) {
  std::vector<std::string_view> symbols = {"scan_rows", "index_rows", "load_index", "missing_one", "x_offset"};
  CombinedAnswers a(symbols);
  const std::vector<std::string_view>& first = a.startPass();
  // Longest first; equal lengths in the order given.
  EXPECT_EQ(first, (std::vector<std::string_view>{"missing_one", "index_rows", "load_index", "scan_rows", "x_offset"}));
  EXPECT_EQ(a.patternLines(), "missing_one\nindex_rows\nload_index\nscan_rows\nx_offset\n");
  EXPECT_EQ(a.longestInPass(), 11u);
  EXPECT_EQ(a.firstOfPass(), "scan_rows");
  // "load_index_rows": the first pattern that matches at the leftmost place.
  EXPECT_TRUE(a.takeLine("load_index"));
  a.finishPass();
  EXPECT_EQ(a.answer(2), Answer::found);
  EXPECT_EQ(a.answer(0), Answer::missing);  // begins with no ending of "load_index"
  EXPECT_EQ(a.answer(3), Answer::missing);
  EXPECT_EQ(a.answer(1), Answer::open);  // "index" ends "load_index"
  EXPECT_EQ(a.answer(4), Answer::open);  // so does "x"
  EXPECT_EQ(a.startPass(), (std::vector<std::string_view>{"index_rows", "x_offset"}));
  EXPECT_EQ(a.firstOfPass(), "index_rows");
  EXPECT_TRUE(a.takeLine("index_rows"));
  a.finishPass();
  EXPECT_EQ(a.answer(1), Answer::found);
  EXPECT_EQ(a.answer(4), Answer::missing);
  EXPECT_TRUE(a.startPass().empty());
}

TEST(CombinedAnswers, LinesOtherThanIdentifiersAndTheBinaryWarning) {
  struct Case {
    std::string line;
    bool accepted;
  };
  const Case cases[] = {
      {"alpha_one", true},
      {"WARNING: stopped searching binary file after match (found \"\\0\" byte around offset 65536)", true},
      {"WARNING: stopped searching binary file after match (found \"\\0\" byte around offset 0)", true},
      {"WARNING: stopped searching binary file after match (found \"\\0\" byte around offset )", false},
      {"WARNING: stopped searching binary file after match (found \"\\0\" byte around offset 12x)", false},
      {"binary file matches (found \"\\0\" byte around offset 19)", false},
      {"src/a.py:alpha_one", false},
      {"alpha_on", false},
      {"alpha_one ", false},
      {"", false},
      {"gamma_three", false},  // an identifier of the run, but not of this pass
  };
  std::vector<std::string_view> symbols = {"alpha_one", "beta_two", "gamma_three", "delta_four"};
  CombinedAnswers a(symbols);
  a.startPass();
  a.takeLine("delta_four");  // "delta_four" ends with "a_four": no one begins so
  a.finishPass();
  ASSERT_EQ(a.answer(3), Answer::found);
  // "gamma_three" is missing now, and the next pass has none.
  EXPECT_TRUE(a.startPass().empty());

  CombinedAnswers b({"alpha_one", "beta_two", "one_more", "ne_extra"});
  b.startPass();
  for (const Case& c : cases) {
    if (c.line == "gamma_three") continue;
    EXPECT_EQ(b.takeLine(c.line), c.accepted) << c.line;
  }
  b.finishPass();
  EXPECT_EQ(b.answer(0), Answer::found);
  EXPECT_EQ(b.answer(1), Answer::missing);
  EXPECT_EQ(b.answer(2), Answer::open);  // "one" ends "alpha_one"
  EXPECT_EQ(b.answer(3), Answer::open);  // so does "ne"
  std::vector<std::string_view> pass2 = b.startPass();
  EXPECT_EQ(pass2, (std::vector<std::string_view>{"one_more", "ne_extra"}));
  EXPECT_FALSE(b.takeLine("alpha_one")) << "decided in the first pass";
}

TEST(CombinedAnswers, NothingPrintedDecidesEverything) {
  CombinedAnswers a({"abc", "bcd", "cde"});
  EXPECT_EQ(a.startPass().size(), 3u);
  EXPECT_TRUE(a.takeLine("WARNING: stopped searching binary file after match (found \"\\0\" byte around offset 7)"));
  EXPECT_FALSE(a.printedAny());
  a.finishPass();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(a.answer(i), Answer::missing);
  EXPECT_TRUE(a.startPass().empty());
}

TEST(CombinedAnswers, ErrorMissingAndStop) {
  CombinedAnswers a({"abc", "bcd", "cde"});
  a.startPass();
  a.takeLine("abc");
  a.finishPass();  // abc found; bcd, cde open
  ASSERT_EQ(a.startPass().size(), 2u);
  a.passMissing();
  EXPECT_EQ(a.answer(0), Answer::found);
  EXPECT_EQ(a.answer(1), Answer::missing);
  EXPECT_EQ(a.answer(2), Answer::missing);
  EXPECT_TRUE(a.startPass().empty());

  CombinedAnswers b({"abc", "bcd", "cde"});
  b.startPass();
  b.takeLine("abc");
  b.stop();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(b.answer(i), Answer::open) << "an unfinished pass decides nothing";
  EXPECT_TRUE(b.startPass().empty());
}

// Chains of overlaps need one pass each, until one identifier is left: that
// one is left to its own search.
TEST(CombinedAnswers, OnePassPerLinkOfAChain) {
  // Every window of six letters of "abcdefghijklmnop": a pass prints every
  // sixth one and hides the five after it.
  const std::string text = "abcdefghijklmnop";
  std::vector<std::string> windows;
  for (size_t i = 0; i + 6 <= text.size(); ++i) windows.push_back(text.substr(i, 6));
  windows.push_back("never_seen");
  std::vector<std::string_view> symbols(windows.begin(), windows.end());
  CombinedAnswers a(symbols);
  // Passes print windows 0 and 6, 1 and 7, 2 and 8, 3 and 9, 4 and 10; then
  // window 5 is alone.
  EXPECT_EQ(runPasses(a, {text}), 5);
  for (size_t i = 0; i + 1 < symbols.size(); ++i) {
    EXPECT_EQ(a.answer(i), i == 5 ? Answer::open : Answer::found) << symbols[i];
  }
  EXPECT_EQ(a.answer(symbols.size() - 1), Answer::missing);
}

// The whole scheme against the model of rg on random texts over a small
// alphabet, where identifiers hide one another all the time: every answer
// given equals "the text holds the identifier", and only a last one is
// left open.
TEST(CombinedAnswers, AgreesWithSubstringSearch) {
  std::mt19937 rng(11);
  int hiddenFound = 0;
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> lines(1 + rng() % 3);
    for (std::string& l : lines) {
      for (size_t len = rng() % 40; l.size() < len;) l.push_back("abc_"[rng() % 4]);
    }
    std::set<std::string> distinct;
    const size_t wanted = 3 + rng() % 10;
    while (distinct.size() < wanted) {
      std::string s;
      for (size_t len = 3 + rng() % 4; s.size() < len;) s.push_back("abc_"[rng() % 4]);
      distinct.insert(s);
    }
    std::vector<std::string> texts(distinct.begin(), distinct.end());
    std::shuffle(texts.begin(), texts.end(), rng);
    std::vector<std::string_view> symbols(texts.begin(), texts.end());
    CombinedAnswers a(symbols);
    const int passes = runPasses(a, lines);
    for (size_t i = 0; i < texts.size(); ++i) {
      bool present = false;
      for (const std::string& l : lines) present = present || l.find(texts[i]) != std::string::npos;
      if (a.answer(i) == Answer::open) {
        // Only a last identifier is left to its own search.
        size_t open = 0;
        for (size_t j = 0; j < texts.size(); ++j) open += a.answer(j) == Answer::open;
        ASSERT_EQ(open, 1u) << round;
        continue;
      }
      ASSERT_EQ(a.answer(i) == Answer::found, present) << "round " << round << ": " << texts[i];
    }
    hiddenFound += passes > 1;
  }
  EXPECT_GT(hiddenFound, 100) << "the cases should exercise later passes";
}

}  // namespace
}  // namespace ks
