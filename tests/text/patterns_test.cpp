// The pattern table: every text compiles, with the length it is known to have,
// and the engine's defaults give the matching rules the tool relies on.
#include <re2/re2.h>

#include <string>

#include "reference/patterns.h"
#include "text_fixture.h"

namespace ks {
namespace {

class TextPatternsTest : public testing::TextTest {};

TEST_F(TextPatternsTest, TableCompilesWithKnownLengths) {
  struct Case {
    const RE2* const* re;
    size_t length;
  };
  const Case cases[] = {
      {&pathRE, 66},         {&backtickSymbolRE, 29}, {&callSymbolRE, 31},
      {&commandTrimRE1, 26}, {&commandTrimRE2, 25},   {&whitespaceRE, 3},
      {&nonAlnumRE, 10},     {&noiseCommandRE, 32},   {&noiseTagRE, 9},
  };
  for (const Case& c : cases) {
    ASSERT_NE(*c.re, nullptr);
    SCOPED_TRACE((*c.re)->pattern());
    EXPECT_TRUE((*c.re)->ok());
    EXPECT_EQ((*c.re)->pattern().size(), c.length);
  }
  const RE2* before = pathRE;
  ASSERT_TRUE(compilePatterns().has_value());
  EXPECT_EQ(pathRE, before) << "a second call must keep the compiled table";
}

// Matching rules the normalization and extraction code depend on.
TEST_F(TextPatternsTest, DialectRules) {
  struct Case {
    const RE2* const* re;
    std::string text;
    bool matches;
  };
  const Case cases[] = {
      {&whitespaceRE, "\v", false},                 // "\s" excludes vertical tab
      {&whitespaceRE, "\u00A0", false},             // and no-break space
      {&whitespaceRE, "\f", true},
      {&commandTrimRE2, "a | b\n", false},          // "$" is not before a final line feed
      {&commandTrimRE2, "a | b\r", true},           // "." takes a carriage return
      {&noiseCommandRE, "x\ngit y", false},         // "^" only at the start of the text
      {&noiseTagRE, "<a\nb>", true},                // "[^>]" takes a line feed
      {&callSymbolRE, "caf\u00E9abc(", true},       // non-ASCII is a word boundary
      {&nonAlnumRE, "A", true},                     // case-sensitive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((*c.re)->pattern() + " on \"" + c.text + "\"");
    EXPECT_EQ(RE2::PartialMatch(c.text, **c.re), c.matches);
  }
}

}  // namespace
}  // namespace ks
