#include "text/letter_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace ks {
namespace {

// The same letters and digits give the same hash wherever they fall in the
// sixteen-byte blocks, whatever surrounds them and in whatever order; a
// letter more, less or changed gives another.
TEST(LetterHash, DependsOnlyOnTheLettersAndDigits) {
  const std::string base = "zebra 42 quick-brown fox, jumps over the lazy dog 7";
  const uint64_t want = hashLettersAndDigits(base, 3);
  for (size_t shift = 0; shift <= 40; ++shift) {
    SCOPED_TRACE(shift);
    EXPECT_EQ(hashLettersAndDigits(std::string(shift, ' ') + base, 3), want);
    EXPECT_EQ(hashLettersAndDigits(std::string(shift, '.') + base + std::string(shift % 7, '\xE9'), 3), want);
  }
  EXPECT_EQ(hashLettersAndDigits("7 dog lazy the over jumps fox brown quick 42 zebra", 3), want);
  EXPECT_EQ(hashLettersAndDigits("zebra42quickbrownfoxjumpsoverthelazydog7", 3), want);
  EXPECT_NE(hashLettersAndDigits(base, 4), want);                                    // another seed
  EXPECT_NE(hashLettersAndDigits(base + "s", 3), want);                              // one letter more
  EXPECT_NE(hashLettersAndDigits(base.substr(1), 3), want);                          // one less
  EXPECT_NE(hashLettersAndDigits("zebra 43 quick-brown fox, jumps over the lazy dog 7", 3), want);  // changed
  EXPECT_NE(hashLettersAndDigits("ZEBRA 42 quick-brown fox, jumps over the lazy dog 7", 3), want);  // capitals are not letters here
  EXPECT_EQ(hashLettersAndDigits("", 3), hashLettersAndDigits(" !? ", 3));
}

}  // namespace
}  // namespace ks
