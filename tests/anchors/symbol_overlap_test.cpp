#include "anchors/symbol_overlap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace ks {
namespace {

std::vector<std::string_view> views(const std::vector<std::string>& texts) {
  return std::vector<std::string_view>(texts.begin(), texts.end());
}

// The rule itself, by brute force: contained in a taken match, or beginning
// with a non-empty ending of one that is shorter than it.
struct Expected {
  std::vector<bool> contained;
  std::vector<uint32_t> hidden;
};
Expected bruteForce(const std::vector<std::string>& symbols, const std::vector<std::string>& taken) {
  Expected e;
  for (const std::string& s : symbols) {
    bool inside = false;
    for (const std::string& m : taken) inside = inside || m.find(s) != std::string::npos;
    e.contained.push_back(inside);
  }
  for (uint32_t i = 0; i < symbols.size(); ++i) {
    if (e.contained[i]) continue;
    bool begins = false;
    for (const std::string& m : taken) {
      for (size_t k = 1; k < m.size() && !begins; ++k) begins = symbols[i].starts_with(m.substr(m.size() - k));
    }
    if (begins) e.hidden.push_back(i);
  }
  return e;
}

TEST(SymbolOverlap, Examples) {
  struct Case {
    std::vector<std::string> symbols;
    std::vector<std::string> taken;
    std::vector<bool> contained;
    std::vector<uint32_t> hidden;
  };
  const Case cases[] = {
      // "xfoobar" printed as "xfooba": "foobar" may be hidden, "oob" is inside.
      {{"xfooba", "foobar", "oob"}, {"xfooba"}, {true, false, true}, {1}},
      // A match that begins a longer symbol at its own start hides nothing:
      // the longer one would have been printed there.
      {{"load", "load_index", "index_rows"}, {"load"}, {true, false, false}, {}},
      // Endings of every length, down to one byte.
      {{"parse_config", "g_flag", "config_x", "other"}, {"parse_config"}, {true, false, false, false}, {1, 2}},
      {{"abc", "cde", "bcd", "zzz"}, {"abc"}, {true, false, false, false}, {1, 2}},
      // Nothing taken: nothing contained, nothing hidden.
      {{"abc", "bcd"}, {}, {false, false}, {}},
      // Symbols inside one another, ending at one place.
      {{"a_b_c_d", "b_c_d", "c_d", "_d", "d_e"}, {"a_b_c_d"}, {true, true, true, true, false}, {4}},
  };
  for (const Case& c : cases) {
    SymbolOverlap o(views(c.symbols));
    for (const std::string& m : c.taken) o.take(m);
    std::vector<bool> contained;
    for (uint32_t i = 0; i < c.symbols.size(); ++i) contained.push_back(o.contained(i));
    EXPECT_EQ(contained, c.contained) << c.symbols[0];
    EXPECT_EQ(o.maybeHidden(), c.hidden) << c.symbols[0];
  }
}

// Random sets over a three-letter alphabet, where symbols overlap all the
// time, against the brute-force rule; matches are taken one after another,
// some twice.
TEST(SymbolOverlap, AgreesWithBruteForce) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::set<std::string> distinct;
    const int wanted = 1 + static_cast<int>(rng() % 12);
    while (static_cast<int>(distinct.size()) < wanted) {
      std::string s;
      for (size_t len = 1 + rng() % 7; s.size() < len;) s.push_back("ab_"[rng() % 3]);
      distinct.insert(s);
    }
    std::vector<std::string> symbols(distinct.begin(), distinct.end());
    std::shuffle(symbols.begin(), symbols.end(), rng);
    SymbolOverlap o(views(symbols));
    std::vector<std::string> taken;
    for (size_t k = rng() % 4; k > 0; --k) {
      taken.push_back(symbols[rng() % symbols.size()]);
      o.take(taken.back());
    }
    const Expected e = bruteForce(symbols, taken);
    for (uint32_t i = 0; i < symbols.size(); ++i) ASSERT_EQ(o.contained(i), e.contained[i]) << round << " " << symbols[i];
    ASSERT_EQ(o.maybeHidden(), e.hidden) << round;
  }
}

// A long identifier costs time in proportion to its length, not its square.
TEST(SymbolOverlap, LongIdentifiers) {
  std::vector<std::string> symbols = {std::string(200000, 'a'), std::string(100000, 'a') + "b", "aab", "aaa"};
  SymbolOverlap o(views(symbols));
  o.take(symbols[0]);
  EXPECT_TRUE(o.contained(0));
  EXPECT_FALSE(o.contained(1));
  EXPECT_FALSE(o.contained(2));
  EXPECT_TRUE(o.contained(3));
  EXPECT_EQ(o.maybeHidden(), (std::vector<uint32_t>{1, 2}));
}

}  // namespace
}  // namespace ks
