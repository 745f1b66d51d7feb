#include "anchors/answer_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace ks {
namespace {

TEST(AnswerCache, KeepsEveryAnswerAcrossGrowth) {
  AnswerCache cache;
  EXPECT_EQ(cache.find("src/a.py"), std::nullopt);
  // Enough texts to grow the table several times; texts that share long
  // prefixes and differ only at the end, and the empty text.
  for (int i = 0; i < 5000; ++i) cache.add("src/module/very/long/prefix/file_" + std::to_string(i) + ".py", i % 3 == 0);
  cache.add("", true);
  cache.add("src/module/very/long/prefix/file_7.py", true);  // already answered: kept as it was
  EXPECT_EQ(cache.size(), 5001u);
  for (int i = 0; i < 5000; ++i) {
    std::string text = "src/module/very/long/prefix/file_" + std::to_string(i) + ".py";
    ASSERT_EQ(cache.find(text), std::optional<bool>(i % 3 == 0)) << text;
  }
  EXPECT_EQ(cache.find(""), std::optional<bool>(true));
  EXPECT_EQ(cache.find("src/module/very/long/prefix/file_5000.py"), std::nullopt);
  EXPECT_EQ(cache.find("src/module/very/long/prefix/file_1.p"), std::nullopt);

  // Texts longer than a storage chunk, between short ones, and one that
  // differs from a long one only in its last byte.
  const std::string longA(70000, 'a');
  std::string longB = longA;
  longB.back() = 'b';
  cache.add(longA, true);
  cache.add("after-long.py", false);
  cache.add(longB, false);
  EXPECT_EQ(cache.find(longA), std::optional<bool>(true));
  EXPECT_EQ(cache.find(longB), std::optional<bool>(false));
  EXPECT_EQ(cache.find("after-long.py"), std::optional<bool>(false));
  EXPECT_EQ(cache.find(std::string(69999, 'a')), std::nullopt);
  EXPECT_EQ(cache.find("src/module/very/long/prefix/file_4999.py"), std::optional<bool>(4999 % 3 == 0));
}

// The two-step form from an empty table and across every growth: each
// answer lands where the lookup found room, or where growing moved it.
TEST(AnswerCache, LookupThenAdd) {
  AnswerCache cache;
  for (int i = 0; i < 300; ++i) {
    const std::string text = "p" + std::to_string(i);
    const AnswerCache::Lookup at = cache.lookup(text);
    ASSERT_EQ(at.answer, std::nullopt) << text;
    cache.add(at, text, i % 2 == 0);
    ASSERT_EQ(cache.lookup(text).answer, std::optional<bool>(i % 2 == 0)) << text;
  }
  EXPECT_EQ(cache.size(), 300u);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(cache.find("p" + std::to_string(i)), std::optional<bool>(i % 2 == 0));
}

}  // namespace
}  // namespace ks
