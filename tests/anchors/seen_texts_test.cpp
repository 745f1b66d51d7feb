#include "anchors/seen_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace ks {
namespace {

TEST(SeenTexts, RemembersUntilFull) {
  SeenTexts seen;
  EXPECT_TRUE(seen.insert("rows"));
  EXPECT_FALSE(seen.insert("rows"));
  EXPECT_TRUE(seen.insert("row"));
  EXPECT_TRUE(seen.insert("rows_"));
  // Many texts: the table grows and still knows every one.
  for (int i = 0; i < 100000; ++i) EXPECT_TRUE(seen.insert("name_" + std::to_string(i)));
  for (int i = 0; i < 100000; ++i) ASSERT_FALSE(seen.insert("name_" + std::to_string(i))) << i;
  EXPECT_FALSE(seen.insert("rows"));
  // The empty text is never kept.
  EXPECT_TRUE(seen.insert(""));
  EXPECT_TRUE(seen.insert(""));
}

TEST(SeenTexts, ForgetsWhenItHoldsTooMuch) {
  // Two blocks of 64 bytes: the fourth text of 40 bytes starts it afresh.
  SeenTexts bytes(64, 2, 1000);
  const std::string a(40, 'a'), b(40, 'b'), c(40, 'c');
  EXPECT_TRUE(bytes.insert(a));
  EXPECT_TRUE(bytes.insert(b));
  EXPECT_FALSE(bytes.insert(a));
  EXPECT_TRUE(bytes.insert(c));  // no room: forgets a and b, keeps c
  EXPECT_FALSE(bytes.insert(c));
  EXPECT_TRUE(bytes.insert(a));
  EXPECT_TRUE(bytes.insert(std::string(65, 'x')));  // longer than a block: never kept
  EXPECT_TRUE(bytes.insert(std::string(65, 'x')));

  SeenTexts count(1 << 10, 4, 3);
  for (const char* t : {"one", "two", "three"}) EXPECT_TRUE(count.insert(t));
  EXPECT_FALSE(count.insert("two"));
  EXPECT_TRUE(count.insert("four"));  // a fourth text: forgets the three
  EXPECT_TRUE(count.insert("two"));
  EXPECT_FALSE(count.insert("four"));
}

}  // namespace
}  // namespace ks
