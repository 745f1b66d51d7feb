// The hand-written anchor matchers against the engine running the compiled
// patterns: every match (span and group) of a large table of generated texts,
// and the anchor lists built from them, limits included.
#include <re2/re2.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "reference/extract_unique.h"
#include "reference/patterns.h"
#include "text/anchor_match.h"
#include "text/extract.h"
#include "text_fixture.h"

namespace ks {
namespace {

class TextAnchorMatchTest : public testing::TextTest {};

using Texts = std::vector<std::string>;
// Group begin, group end, match end.
using Span = std::tuple<size_t, size_t, size_t>;

// Find-all by the engine: each search covers the whole text from the end of
// the previous match, so "^" and "\b" see what lies before it.
std::vector<Span> engineMatches(const RE2& re, std::string_view text) {
  std::vector<Span> spans;
  re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece groups[2];
  size_t pos = 0;
  while (pos <= text.size() && re.Match(whole, pos, text.size(), RE2::UNANCHORED, groups, 2)) {
    size_t end = static_cast<size_t>(groups[0].data() - text.data()) + groups[0].size();
    size_t groupBegin = static_cast<size_t>(groups[1].data() - text.data());
    spans.emplace_back(groupBegin, groupBegin + groups[1].size(), end);
    pos = end;  // no pattern of the three matches the empty text
  }
  return spans;
}

template <class NextMatch>
std::vector<Span> matcherMatches(NextMatch next, std::string_view text) {
  std::vector<Span> spans;
  for (auto m = next(text, 0); m; m = next(text, m->end)) spans.emplace_back(m->groupBegin, m->groupEnd, m->end);
  return spans;
}

// The symbol list written out with the engine: backtick matches, then call
// matches, one seen set, stop at 6.
Texts engineSymbols(std::string_view text) {
  Texts symbols;
  for (const RE2* re : {backtickSymbolRE, callSymbolRE}) {
    for (auto [begin, end, matchEnd] : engineMatches(*re, text)) {
      std::string candidate(text.substr(begin, end - begin));
      if (std::find(symbols.begin(), symbols.end(), candidate) != symbols.end()) continue;
      symbols.push_back(candidate);
      if (symbols.size() == 6) return symbols;
    }
  }
  return symbols;
}

// Pieces for the generated texts: every delimiter of pathRE and characters
// that look like one but are not, path parts and whole paths, dots and
// slashes in all arrangements, identifiers of every length and shape,
// backticks, parentheses, non-ASCII neighbours and bytes that are not UTF-8.
const char* const kPieces[] = {
    " ",      "\t",     "\n",   "\f",     "\r",       "\v",      "`",       "(",      ")",
    "\u00A0", "\u0085", "\u2028", "\u3000", "\"",     "'",       "[",       "]",      "<",
    ">",      "=",      ":",    ",",      "~",        "*",       "#",       "src",    "a",
    "B",      "x9",     "_",    "-",      ".",        "..",      "/",       "//",     "py",
    "tar",    "gz",     ".env", "local",  "a/b.py",   "src/x.tar.gz", "./", "../",   "d/f0.py",
    "A/B.C",  "q.r/s",  "foo",  "ab",     "abc",      "_priv",   "__init__", "2abc",  "Parse_Config",
    "x.y",    "()",     "foo(", "`abc`",  "\u00E9",   "\u65E5\u672C", "\xFF", "\xC3", "\u0130",
    "7",      "a-b",    "_.-",  "z/",     "/y",
};

std::string generatedText(std::mt19937& rng, int maxPieces) {
  std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> count(0, maxPieces);
  std::string text;
  for (int n = count(rng); n > 0; --n) text += kPieces[pick(rng)];
  return text;
}

TEST_F(TextAnchorMatchTest, MatchersAgreeWithPatternsOnGeneratedTexts) {
  std::mt19937 rng(7301);
  size_t pathMatches = 0, backtickMatches = 0, callMatches = 0;
  for (int i = 0; i < 60000; ++i) {
    // Mostly short texts, every tenth long enough to span many blocks.
    std::string text = generatedText(rng, i % 10 == 0 ? 80 : 16);
    SCOPED_TRACE("text: " + text);
    auto paths = engineMatches(*pathRE, text);
    auto ticks = engineMatches(*backtickSymbolRE, text);
    auto calls = engineMatches(*callSymbolRE, text);
    ASSERT_EQ(matcherMatches(nextPathMatch, text), paths);
    ASSERT_EQ(matcherMatches(nextBacktickSymbolMatch, text), ticks);
    ASSERT_EQ(matcherMatches(nextCallSymbolMatch, text), calls);
    for (size_t limit : {1, 2, 3, 8}) ASSERT_EQ(extractFileAnchors(text, limit), extractUnique(*pathRE, text, limit));
    ASSERT_EQ(extractSymbols(text), engineSymbols(text));
    pathMatches += paths.size();
    backtickMatches += ticks.size();
    callMatches += calls.size();
  }
  // The table must exercise every matcher, not only its failures.
  EXPECT_GT(pathMatches, 10000u);
  EXPECT_GT(backtickMatches, 1000u);
  EXPECT_GT(callMatches, 10000u);
}

// A search may begin anywhere, also inside a word or a path-like run, as
// long as the assertions see the whole text.
TEST_F(TextAnchorMatchTest, SearchFromEveryPosition) {
  std::mt19937 rng(991);
  re2::StringPiece groups[2];
  for (int i = 0; i < 3000; ++i) {
    std::string text = generatedText(rng, 12);
    re2::StringPiece whole(text);
    for (size_t from = 0; from <= text.size(); ++from) {
      struct Pair {
        const RE2* re;
        std::optional<AnchorMatch> (*next)(std::string_view, size_t);
      };
      for (Pair p : {Pair{pathRE, nextPathMatch}, Pair{backtickSymbolRE, nextBacktickSymbolMatch},
                     Pair{callSymbolRE, nextCallSymbolMatch}}) {
        bool found = p.re->Match(whole, from, text.size(), RE2::UNANCHORED, groups, 2);
        auto m = p.next(text, from);
        ASSERT_EQ(m.has_value(), found) << p.re->pattern() << " from " << from << " in " << text;
        if (!found) continue;
        size_t begin = static_cast<size_t>(groups[1].data() - text.data());
        ASSERT_EQ(Span(m->groupBegin, m->groupEnd, m->end),
                  Span(begin, begin + groups[1].size(),
                       static_cast<size_t>(groups[0].data() - text.data()) + groups[0].size()))
            << p.re->pattern() << " from " << from << " in " << text;
      }
    }
  }
}

// Shapes where the greedy choice backtracks, and runs that fail with a match
// starting later.
TEST_F(TextAnchorMatchTest, PathBacktracking) {
  struct Case {
    std::string text;
    Texts files;
  };
  const Case cases[] = {
      {"a/b.c.d/e", {"a/b.c.d"}},
      {"a/b/c.py/d", {"a/b/c.py"}},
      {"a/b.py/c.d/e", {"a/b.py/c.d"}},
      {"a/b.py/c/d", {"a/b.py"}},
      {"a/b.py./", {"a/b.py"}},
      {"a/b..c", {"a/b..c"}},
      {"a/b.-", {"a/b.-"}},
      {"a/.b", {}},
      {"a/..b", {"a/..b"}},
      {"a/b.", {}},
      {"x/y z/.w.v u/v.w", {"z/.w.v", "u/v.w"}},
      {"~a/b.py c/d.py", {"c/d.py"}},
      {"a//b.py (c/d.py)", {"c/d.py"}},
      {"`a/b.py`c/d.py `e/f.py", {"a/b.py", "c/d.py", "e/f.py"}},  // the closing backtick delimits
      {"a/b.py(c/d.py", {"a/b.py", "c/d.py"}},
      {"\u00E9 a/b.py", {"a/b.py"}},
      {"\u00E9a/b.py", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extractUnique(*pathRE, c.text, 8), c.files) << c.text;  // the engine agrees
    EXPECT_EQ(extractFileAnchors(c.text, 8), c.files) << c.text;
  }
}

}  // namespace
}  // namespace ks
