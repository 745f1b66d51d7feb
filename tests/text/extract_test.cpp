// Anchor extraction: file paths with pathRE and the limit 8, identifiers with
// the two symbol patterns and the fixed limit 6.
#include <re2/re2.h>

#include <string>
#include <vector>

#include "reference/extract_unique.h"
#include "reference/patterns.h"
#include "reference/simple_forms.h"
#include "text/extract.h"
#include "text/normalize.h"
#include "text_fixture.h"

namespace ks {
namespace {

using Texts = std::vector<std::string>;

class TextExtractTest : public testing::TextTest {};

// One input with both expected lists. They are compared whole, so a missing, extra, repeated or
// reordered anchor fails the case.
struct AnchorCase {
  std::string content;
  Texts files, symbols;
};

TEST_F(TextExtractTest, FileAndSymbolAnchors) {
  // Symbols come out with all backtick matches before the call matches, whatever their order in
  // the text: "render() `zeta`" gives zeta first. Both kinds share the limit of 6, so one backtick
  // name leaves room for five calls, and seven backtick names leave none for hhh(). Keywords are
  // not filtered: for and while are taken, and if is dropped only for having two letters. Of the
  // ten paths d/f0.py to d/f9.py the first eight remain.
  const AnchorCase cases[] = {
      {"", {}, {}},
      {"edit ../x/y.py and ./z.ts", {"../x/y.py", "./z.ts"}, {}},
      {"open (src/a.py) now", {"src/a.py"}, {}},
      {"open \"src/a.py\" now", {}, {}},
      {"`src/a.py` `src/b.py`", {"src/a.py", "src/b.py"}, {}},
      {"use `parse_config` and run_all() then `parse_config` again; also render(x), `main_loop`, a(b)",
       {},
       {"parse_config", "main_loop", "run_all", "render"}},
      {"render() `zeta`", {}, {"zeta", "render"}},
      {"outer(inner(x))", {}, {"outer", "inner"}},
      {"if(x) for(y) while(z)", {}, {"for", "while"}},
      {"load_index() and `load_index`", {}, {"load_index"}},
      {"a/b.py x a/b.py c/d.py", {"a/b.py", "c/d.py"}, {}},
      {"d/f0.py d/f1.py d/f2.py d/f3.py d/f4.py d/f5.py d/f6.py d/f7.py d/f8.py d/f9.py",
       {"d/f0.py", "d/f1.py", "d/f2.py", "d/f3.py", "d/f4.py", "d/f5.py", "d/f6.py", "d/f7.py"},
       {}},
      {"`aaa` `bbb` `ccc` `ddd` `eee` `fff` `ggg` hhh()",
       {},
       {"aaa", "bbb", "ccc", "ddd", "eee", "fff"}},
      {"aa1() aa2() `bb1` aa3() aa4() aa5() aa6() aa7()", {}, {"bb1", "aa1", "aa2", "aa3", "aa4", "aa5"}},
      {"see src/x.py:12 and (lib/run.sh)", {"src/x.py", "lib/run.sh"}, {}},
  };
  for (const AnchorCase& c : cases) {
    SCOPED_TRACE("content: " + c.content);
    EXPECT_EQ(extractUnique(*pathRE, c.content, 8), c.files);
    EXPECT_EQ(extractSymbols(c.content), c.symbols);
  }
}

TEST_F(TextExtractTest, PathShapes) {
  struct Case {
    std::string content;
    Texts files;
  };
  // A path needs a slash and a dotted ending, and must start the text or follow a delimiter such
  // as a space, tab, "(" or backtick. A comma may end a path but not begin one, so "a/b.py,c/d.py"
  // gives only the first. An ending that does not fit is given back: "a/b/c.py/d" shrinks to
  // a/b/c.py, and the full stop after src/app.py is left out.
  const Case cases[] = {
      {"a/b/c.py/d", {"a/b/c.py"}},
      {"see src/app.py.", {"src/app.py"}},
      {"a/.env.local", {"a/.env.local"}},
      {"src/x.tar.gz", {"src/x.tar.gz"}},
      {"./main.py", {"./main.py"}},
      {"a/b.py c/d.py", {"a/b.py", "c/d.py"}},
      {"a/b.py,c/d.py", {"a/b.py"}},
      {"a/b.py\tc/d.py", {"a/b.py", "c/d.py"}},
      {"x a/b.py ./a/b.py", {"a/b.py", "./a/b.py"}},  // no cleaning of paths
      {"/usr/local/bin/tool.sh", {}},
      {"~/notes/plan.md", {}},
      {"main.py", {}},
      {"a/b", {}},
      {"a//b.py", {}},
      {"a/.env", {}},
      {"[src/a.py]", {}},
      {"x=src/a.py", {}},
      {"see:src/a.py", {}},
      {"'src/a.py'", {}},
      {"<src/a.py>", {}},
      {"src/caf\u00E9.py", {}},
      {"\u00A0src/a.py", {}},  // a no-break space is no delimiter
  };
  for (const Case& c : cases) EXPECT_EQ(extractUnique(*pathRE, c.content, 8), c.files) << c.content;
}

TEST_F(TextExtractTest, IdentifierShapes) {
  struct Case {
    std::string content;
    Texts symbols;
  };
  // Names need at least three characters, and a call needs its "(" directly after the name. In
  // "2abc(x)" the digit is a word character, so no word starts at the a, while the hyphen in
  // "a-bcd(x)" and the non-ASCII letter before abc do allow a start. In "`foo`bar`" the first
  // match uses up the second backtick, so bar has no opening one left.
  const Case cases[] = {
      {"`ab` `abc` `a.b` `x y`", {"abc"}},
      {"2abc(x) abc (x) ab(x) _priv(x) __init__()", {"_priv", "__init__"}},
      {"foo.bar_baz(1)", {"bar_baz"}},
      {"a-bcd(x)", {"bcd"}},
      {"`foo()`", {"foo"}},
      {"`foo`bar`", {"foo"}},
      {"caf\u00E9abc(x)", {"abc"}},
      {"`caf\u00E9`", {}},
      {"Parse_Config()", {"Parse_Config"}},  // no case folding of its own
  };
  for (const Case& c : cases) EXPECT_EQ(extractSymbols(c.content), c.symbols) << c.content;
}

// Anchors are taken from the stored, normalized content.
TEST_F(TextExtractTest, FromNormalizedContent) {
  const AnchorCase cases[] = {
      {"Edit src/App.py", {"src/app.py"}, {}},
      {"See `Parse_Config` and Load()", {}, {"parse_config", "load"}},
      {"Run `make_build` && ./deploy.sh", {}, {"make_build"}},
      {"first\nsrc/a.py", {"src/a.py"}, {}},
  };
  for (const AnchorCase& c : cases) {
    // Extraction keeps capitals as they are, so the lower-case names expected here come from
    // normalizeText.
    std::string stored = normalizeText(c.content);
    SCOPED_TRACE("stored: " + stored);
    EXPECT_EQ(extractUnique(*pathRE, stored, 8), c.files);
    EXPECT_EQ(extractSymbols(stored), c.symbols);
  }
}

// Each search after the first resumes inside the whole text, so "^" holds at
// its start only and "\b" sees the character before the resume point.
TEST_F(TextExtractTest, FindAllSeesTheWholeText) {
  RE2 firstLetter("^([a-z])");
  RE2 wordStart("\\b([a-z])");
  // The search for the second match starts at b, where "^" fails. Were the rest cut off and
  // searched as a text of its own, b and c would match too.
  EXPECT_EQ(extractUnique(firstLetter, "abc", 8), (Texts{"a"}));
  // After a, the b is passed over because "\b" still sees the a before it; the next word start is
  // c.
  EXPECT_EQ(extractUnique(wordStart, "ab cd", 8), (Texts{"a", "c"}));
  // The limit of 2 ends the search before e is reached.
  EXPECT_EQ(extractUnique(wordStart, "ab cd ef", 2), (Texts{"a", "c"}));
  EXPECT_EQ(extractUnique(RE2("[a-z]"), "abc", 8), Texts{});  // no group, nothing taken
}

TEST_F(TextExtractTest, ReservesRoomForTheLimit) {
  // Even a text without matches gets the full reservation. The check is "at least" because a
  // vector may allocate more than it was asked for.
  EXPECT_GE(extractUnique(*pathRE, "", 8).capacity(), 8u);
  EXPECT_GE(extractSymbols("").capacity(), 6u);
}

}  // namespace
}  // namespace ks
