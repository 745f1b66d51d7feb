#include "anchors/search/combined_answers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace ks {
namespace {

using Answer = CombinedAnswers::Answer;

const std::string kWarning = "WARNING: stopped searching binary file after match (found \"\\0\" byte around offset 65536)";

// What `rg -o` prints for the pattern "[class]{shortest,}" over `text`: every
// maximal run of the class's bytes at least `shortest` long, one a line.
std::string printedRuns(const std::string& text, const std::string& bytes, size_t shortest) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t j = i;
    while (j < text.size() && bytes.find(text[j]) != std::string::npos) ++j;
    if (j - i >= shortest) out += text.substr(i, j - i) + "\n";
    i = j == i ? i + 1 : j;
  }
  return out;
}

// Hands `output` over in blocks of the given sizes (cycled), then finishes.
bool feed(CombinedAnswers& a, std::string_view output, const std::vector<size_t>& blocks) {
  size_t at = 0;
  for (size_t n = 0; at < output.size(); ++n) {
    const size_t size = std::min(blocks[n % blocks.size()], output.size() - at);
    if (!a.take(output.substr(at, size))) return false;
    at += size;
  }
  return a.finish();
}

// An identifier of 60,000 random letters from a to f.
const std::string kLong = [] {
  std::mt19937 random(28);
  std::string s;
  for (size_t i = 0; i < 60000; ++i) s += static_cast<char>('a' + random() % 6);
  return s;
}();

TEST(CombinedAnswers, PatternIsARunOfTheIdentifiersBytes) {
  struct Case {
    std::vector<std::string_view> symbols;
    std::string pattern;
  };
  const Case cases[] = {
      {{"load_index", "index_rows", "scan_rows"}, "[_ac-eilnorswx]{9,}"},
      {{"abc", "x9_y"}, "[9_a-cxy]{3,}"},
      {{"abcdefghijklmnopqrstuvwxyz", "z0123456789", "Q_q"}, "[0-9Q_a-z]{3,}"},
      // The repeat stops at 64, however long the shortest identifier.
      {{std::string_view(kLong).substr(0, 64), kLong}, "[a-f]{64,}"},
      {{std::string_view(kLong).substr(0, 65), kLong}, "[a-f]{64,}"},
      {{kLong, std::string_view(kLong).substr(1)}, "[a-f]{64,}"},
  };
  for (const Case& c : cases) {
    CombinedAnswers a(c.symbols);
    EXPECT_TRUE(a.searchable());
    EXPECT_EQ(a.pattern(), c.pattern);
  }
  for (std::vector<std::string_view> symbols : {std::vector<std::string_view>{"abc", "a.b"},
                                                std::vector<std::string_view>{"abc", ""},
                                                std::vector<std::string_view>{"abc", "caf\xc3\xa9"},
                                                std::vector<std::string_view>{}}) {
    EXPECT_FALSE(CombinedAnswers(symbols).searchable());
  }
}

TEST(CombinedAnswers, IdentifiersInsideRunsAreFound) {
  std::vector<std::string_view> symbols = {"load_index", "index_rows", "scan_rows", "oad_ind", "never_here"};
  CombinedAnswers a(symbols);
  EXPECT_TRUE(a.take("x_load_index_rows\nload_i"));
  EXPECT_TRUE(a.take("ndex\n" + kWarning + "\nscan_rows"));  // the last line without a line feed
  EXPECT_TRUE(a.finish());
  EXPECT_TRUE(a.printedAny());
  a.decide();
  const Answer want[] = {Answer::found, Answer::found, Answer::found, Answer::found, Answer::missing};
  for (size_t i = 0; i < symbols.size(); ++i) EXPECT_EQ(a.answer(i), want[i]) << symbols[i];
}

TEST(CombinedAnswers, OutputNotUnderstood) {
  struct Case {
    std::string output;
    bool understood;
  };
  const std::string head = "WARNING: stopped searching binary file after match (found \"\\0\" byte around offset ";
  const Case cases[] = {
      {"", true},
      {"alpha_one\n", true},
      {head + "0)\n", true},
      {head + "0)", true},
      {head + ")\n", false},
      {head + "12x)\n", false},
      {head + std::string(100, '1') + ")\n", false},  // longer than the warning can be
      {"binary file matches (found \"\\0\" byte around offset 19)\n", false},
      {"src/a.py:alpha_one\n", false},
      {"alpha_one \n", false},
      {"alpha_one\n\n", false},  // no empty line
      {"alp\n", false},          // shorter than the shortest identifier
      {"alpha_ONE\n", false},    // a byte no identifier has
      {"ALPHA\n", false},
  };
  for (const Case& c : cases) {
    for (size_t block : {1, 3, 1000}) {
      CombinedAnswers a({"alpha_one", "beta_two", "one_more"});
      EXPECT_EQ(feed(a, c.output, {block}), c.understood) << c.output << " in blocks of " << block;
      EXPECT_FALSE(a.take("alpha_one\n") && !c.understood) << "refused stays refused";
    }
  }
}

// With the repeat stopped at 64, rg prints runs shorter than the shortest
// identifier: they are read and hold nothing.
TEST(CombinedAnswers, RunsShorterThanTheLongIdentifiers) {
  const std::vector<std::string_view> symbols = {kLong, std::string_view(kLong).substr(100, 59000)};
  const std::string output = std::string(64, 'a') + "\n" + kLong.substr(0, 59000) + "\nb" + kLong + "c\n";
  for (size_t block : {1000, 65536}) {
    CombinedAnswers a(symbols);
    ASSERT_TRUE(feed(a, output, {block}));
    a.decide();
    EXPECT_EQ(a.answer(0), Answer::found);
    EXPECT_EQ(a.answer(1), Answer::found);
  }
  CombinedAnswers shorter(symbols);
  ASSERT_TRUE(feed(shorter, std::string(64, 'f') + "\n" + kLong.substr(0, 59050) + "\n", {4096}));
  shorter.decide();
  EXPECT_EQ(shorter.answer(0), Answer::missing);
  EXPECT_EQ(shorter.answer(1), Answer::missing);
  CombinedAnswers tooShort(symbols);
  EXPECT_FALSE(feed(tooShort, std::string(63, 'a') + "\n", {4096})) << "rg prints no run under 64";
}

// Killed at its limit: the runs printed so far (the last one cut anywhere)
// find what they hold and everything else is missing.
TEST(CombinedAnswers, AnswersOfASearchCutShort) {
  const std::vector<std::string_view> symbols = {"alpha_one", "beta_two", "gamma_three", "delta_four"};
  CombinedAnswers cut(symbols);
  ASSERT_TRUE(cut.take("tea_alpha_one\n" + kWarning + "\nme_gamma_th"));
  cut.decidePrinted();
  const Answer wantCut[] = {Answer::found, Answer::missing, Answer::missing, Answer::missing};
  for (size_t i = 0; i < symbols.size(); ++i) EXPECT_EQ(cut.answer(i), wantCut[i]) << symbols[i];
}

TEST(CombinedAnswers, NothingPrintedAndEverythingMissing) {
  CombinedAnswers a({"abc", "bcd", "cde"});
  EXPECT_TRUE(a.take(kWarning + "\n"));
  EXPECT_TRUE(a.finish());
  EXPECT_FALSE(a.printedAny());
  a.decide();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(a.answer(i), Answer::missing);

  CombinedAnswers b({"abc", "bcd", "cde"});
  EXPECT_TRUE(b.take("abcd\n"));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(b.answer(i), Answer::open) << "nothing decided before the end";
  b.allMissing();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(b.answer(i), Answer::missing);
}

// The automaton made ahead of the output (as while rg runs) or when the first
// block comes answers alike; with nothing printed it is never needed.
TEST(CombinedAnswers, BuiltAheadOrWhenNeeded) {
  const std::vector<std::string_view> symbols = {"load_index", "index_rows", "scan_rows"};
  const std::string output = "x_load_index_rows\nrows_scan\n";
  CombinedAnswers ahead(symbols);
  ahead.build();
  ahead.build();
  ASSERT_TRUE(ahead.take(output));
  ASSERT_TRUE(ahead.finish());
  ahead.decide();
  CombinedAnswers lazy(symbols);
  ASSERT_TRUE(lazy.take(output));
  ASSERT_TRUE(lazy.finish());
  lazy.decide();
  const Answer want[] = {Answer::found, Answer::found, Answer::missing};
  for (size_t i = 0; i < symbols.size(); ++i) {
    EXPECT_EQ(ahead.answer(i), want[i]) << symbols[i];
    EXPECT_EQ(lazy.answer(i), want[i]) << symbols[i];
  }

  CombinedAnswers silent(symbols);
  EXPECT_TRUE(silent.finish());
  EXPECT_FALSE(silent.printedAny());
  silent.decide();
  for (size_t i = 0; i < symbols.size(); ++i) EXPECT_EQ(silent.answer(i), Answer::missing) << symbols[i];
}

// A run of any length is read as it comes, across blocks: identifiers at its
// beginning, across block boundaries and at its end are found, and the run
// after it starts afresh.
TEST(CombinedAnswers, RunsOfAnyLength) {
  std::string giant = "head_name" + std::string(70000, 'q') + "middle_name" + std::string(200000, 'q') + "tail_name";
  const std::string output = giant + "\nqqqq_after\n" + giant.substr(0, 66000) + "\n";
  std::vector<std::string_view> symbols = {"head_name", "middle_name", "tail_name", "qqqq_after", "qtail_namex",
                                           "eqqq_after"};
  for (size_t block : {7, 4096, 65536}) {
    CombinedAnswers a(symbols);
    ASSERT_TRUE(feed(a, output, {block}));
    a.decide();
    const Answer want[] = {Answer::found, Answer::found, Answer::found, Answer::found, Answer::missing, Answer::missing};
    for (size_t i = 0; i < symbols.size(); ++i) EXPECT_EQ(a.answer(i), want[i]) << symbols[i] << " " << block;
  }
}

// The whole reading against substring search, on random texts over a small
// alphabet (identifiers inside and across one another all the time), the
// output cut into random blocks.
TEST(CombinedAnswers, AgreesWithSubstringSearch) {
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (size_t len = rng() % 400; text.size() < len;) text.push_back("abc_ X\n"[rng() % 7]);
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
    std::string bytes;
    size_t shortest = SIZE_MAX;
    for (const std::string& t : texts) {
      bytes += t;
      shortest = std::min(shortest, t.size());
    }
    const std::string output = printedRuns(text, bytes, shortest);
    ASSERT_TRUE(feed(a, output, {1 + rng() % 5, 1 + rng() % 50, 1 + rng() % 500})) << round;
    EXPECT_EQ(a.printedAny(), !output.empty());
    a.decide();
    for (size_t i = 0; i < texts.size(); ++i) {
      ASSERT_EQ(a.answer(i) == Answer::found, text.find(texts[i]) != std::string::npos)
          << "round " << round << ": " << texts[i] << " in " << text;
    }
  }
}

}  // namespace
}  // namespace ks
