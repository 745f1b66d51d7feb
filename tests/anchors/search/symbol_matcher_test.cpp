/*
 * Checks which of a fixed set of identifiers occur inside scanned texts, first on worked examples
 * and then against std::string::find on random input. A text goes in whole through scan, or in
 * parts through feed closed by endText, and contained() then answers by the position of each
 * identifier in the set.
 */
#include "anchors/search/symbol_matcher.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace ks {
namespace {

TEST(SymbolMatcher, FindsEveryIdentifierInsideTheTexts) {
  std::vector<std::string_view> symbols = {"load_index", "index", "rows", "ad_in", "preload", "x_load", "dex_x"};
  SymbolMatcher m(symbols);
  m.scan("preload_index_x");
  // "ad_in" lies across "preload" and "_index", and "dex_x" ends at the last byte, so overlapping
  // matches all count; "rows" and "x_load" do not occur.
  EXPECT_EQ(m.contained(), (std::vector<bool>{true, true, false, true, true, false, true}));
  // Texts are apart: "rows" does not span "ro" + "ws".
  m.scan("ro");
  m.scan("ws");
  EXPECT_FALSE(m.contained()[2]);
  // A text in parts.
  m.feed("ro");
  m.feed("ws");
  m.endText();
  EXPECT_TRUE(m.contained()[2]);
}

// Against the plain substring search on random texts and identifiers over
// a small alphabet, the texts given whole or in random parts.
TEST(SymbolMatcher, AgreesWithSubstringSearch) {
  std::mt19937 rng(5);
  for (int round = 0; round < 3000; ++round) {
    std::set<std::string> distinct;
    // A repeated string leaves the set unchanged, so the loop draws until enough distinct ones
    // exist.
    for (size_t wanted = 1 + rng() % 12; distinct.size() < wanted;) {
      std::string s;
      for (size_t len = 1 + rng() % 6; s.size() < len;) s.push_back("abc"[rng() % 3]);
      distinct.insert(s);
    }
    std::vector<std::string> symbols(distinct.begin(), distinct.end());
    std::vector<std::string_view> views(symbols.begin(), symbols.end());
    SymbolMatcher m(views);
    std::vector<std::string> texts(rng() % 4);
    for (std::string& t : texts) {
      // No identifier holds a "d", so this letter breaks off partial matches.
      for (size_t len = rng() % 30; t.size() < len;) t.push_back("abcd"[rng() % 4]);
      if (rng() % 2) {
        m.scan(t);
      } else {
        for (size_t at = 0; at < t.size();) {
          // Parts of 1 to 5 bytes, cut to what is left.
          const size_t n = std::min<size_t>(1 + rng() % 5, t.size() - at);
          m.feed(std::string_view(t).substr(at, n));
          at += n;
        }
        m.endText();
      }
    }
    const std::vector<bool> got = m.contained();
    for (size_t i = 0; i < symbols.size(); ++i) {
      bool present = false;
      for (const std::string& t : texts) present = present || t.find(symbols[i]) != std::string::npos;
      ASSERT_EQ(got[i], present) << "round " << round << ": " << symbols[i];
    }
  }
}

}  // namespace
}  // namespace ks
