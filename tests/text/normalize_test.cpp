// Content normalization, the canonical form and the noise test: worked cases,
// and a comparison with the compiled patterns applied by the engine itself.
#include <re2/re2.h>

#include <random>
#include <string>

#include "reference/patterns.h"
#include "reference/simple_forms.h"
#include "text/letter_hash.h"
#include "text/normal_form.h"
#include "text/normalize.h"
#include "text/unicode.h"
#include "text_fixture.h"

namespace ks {
namespace {

class TextNormalizeTest : public testing::TextTest {};

struct TextCase {
  std::string in, out;
};

TEST_F(TextNormalizeTest, NormalizeText) {
  const TextCase cases[] = {
      {"", ""},
      {" \t\n\r\f ", ""},
      {"npm test 2>&1 | tail -20", "npm test"},
      {"Run \"make build\" && ./deploy.sh 2>&1", "run \"make build"},  // the quoted tail goes first
      {"cmd 2>/dev/null | head", "cmd 2>/dev/null"},
      {"Fixed the parser; see notes", "fixed the parser; see notes"},  // no space before ";"
      {"x ;y", "x"},
      {"echo x > out.txt", "echo x > out.txt"},
      {"cmd &", "cmd &"},
      {"a || b", "a"},
      {"cd app && make\nthen check logs", "cd app && make then check logs"},  // tail not on the last line
      {"Deploy steps:\nbuild it && ship it", "deploy steps: build it"},
      {"a\n && b", "a"},  // the space run before the operator spans the line break
      {"a &&\nb", "a && b"},
      {"echo hi ;", "echo hi"},
      {"echo hi ;\n", "echo hi ;"},  // a final line feed keeps the tail
      {"ls -la | head\n", "ls -la | head"},
      {"  Use   TABS\tand\nNEWLINES  ", "use tabs and newlines"},
      {"a && b \"c\" | d", "a"},
      {"say \"\t\n|x", "say"},  // the space run after the quote spans the line break
      {"say \" ;x", "say"},
      {"say \" | x\ny", "say \" | x y"},
      {"echo\n&& x\ny", "echo && x y"},
      {"echo && x y", "echo"},
      {"\u0130STANBUL", "istanbul"},
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C3"},
      {"\u212A", "k"},
      {"a\u00A0b", "a\u00A0b"},
      {"\u00A0a b\u00A0", "a b"},
      {"a\vb", "a\vb"},
      {"\va\v", "a"},
      {" \u3000 x \u2029", "x"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(normalizeText(c.in), c.out) << "input: " << c.in;
}

TEST_F(TextNormalizeTest, CanonicalText) {
  const TextCase cases[] = {
      {"", ""},
      {"Use `foo_bar()` in src/x.py!", "use foo bar in src x py"},
      {"Caf\u00E9 na\u00EFve", "caf na ve"},
      {"  --- ", ""},
      {"\u212A2", "k2"},
      {"echo\n&& x\ny", "echo x y"},  // one normalization leaves "echo && x y"
      {"echo && x y", "echo"},        // normalizing the stored form again removes the tail
  };
  for (const TextCase& c : cases) EXPECT_EQ(canonicalText(c.in), c.out) << "input: " << c.in;
}

TEST_F(TextNormalizeTest, IsNoisy) {
  const std::string noisy[] = {
      "Git status", "bd ready", "For each entry we keep the newest", "if the cache is cold, warm it",
      "## Notes",   "##\tHeading", "```bash\nls\n```", "<note>", "< x >", "<a\nb>", "echo\n&& x\ny",
      "  cat\tfile",
  };
  const std::string clean[] = {
      "", "GIT", "gitlab runner", "catalog entries are sorted", "echo && x", "echo && x y", "### Notes", "##",
      "<b>bold</b>", "<>", "see git status", "echo\u00A0x",
  };
  for (const std::string& text : noisy) EXPECT_TRUE(isNoisy(text)) << "input: " << text;
  for (const std::string& text : clean) EXPECT_FALSE(isNoisy(text)) << "input: " << text;
}

// The variants that write into a given string give exactly the same bytes,
// whatever that string held before (longer text, so its capacity is reused
// and nothing of it may remain), and also when the input lies in it.
TEST_F(TextNormalizeTest, IntoVariantsGiveTheSameTexts) {
  const std::string texts[] = {
      "",
      "already normal text",
      "  Use   TABS\tand\nNEWLINES  ",
      "npm test 2>&1 | tail -20",
      "Run \"make build\" && ./deploy.sh 2>&1",
      "echo && x y",  // in normal form by the bytes, yet a second pass removes the tail
      "echo\n&& x\ny",
      "\u0130STANBUL Caf\u00E9 \u212A \u00A0a\u00A0",
      "a\xFF" "B\xC3 \xE2\x82",
      "Note: `src/a.py` keeps 200 ENTRIES; see (lib/b.go:12) \u2014 caf\u00E9 \u65E5\u672C.",
  };
  const std::string longer(300, 'Z');
  struct Pair {
    void (*into)(std::string_view, std::string&);
    std::string (*whole)(std::string_view);
  };
  for (const Pair& f : {Pair{normalizeTextInto, normalizeText}, Pair{canonicalTextInto, canonicalText}}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE("input: " + text);
      // Into an empty text, over a longer one, and from its own storage.
      std::string out;
      f.into(text, out);
      EXPECT_EQ(out, f.whole(text));
      out = longer;
      f.into(text, out);
      EXPECT_EQ(out, f.whole(text));
      out = text;
      f.into(out, out);
      EXPECT_EQ(out, f.whole(text));
    }
  }
  std::string out = longer;
  normalizeTextInto("Deploy steps:\nbuild it && ship it", out);
  EXPECT_EQ(out, "deploy steps: build it");
  canonicalTextInto("echo && x y", out);
  EXPECT_EQ(out, "echo");
}

// The three functions written out with the engine and the compiled patterns,
// step by step; the hand-written scans must agree with them on every text.
std::string referenceNormalize(std::string_view value) {
  std::string s = lowerText(value);
  RE2::GlobalReplace(&s, *commandTrimRE1, "");
  RE2::GlobalReplace(&s, *commandTrimRE2, "");
  RE2::GlobalReplace(&s, *whitespaceRE, " ");
  return std::string(trimWhiteSpace(s));
}

std::string referenceCanonical(std::string_view value) {
  std::string s = referenceNormalize(value);
  RE2::GlobalReplace(&s, *nonAlnumRE, " ");
  RE2::GlobalReplace(&s, *whitespaceRE, " ");
  return std::string(trimWhiteSpace(s));
}

bool referenceNoisy(std::string_view content) {
  std::string text = referenceNormalize(content);
  return RE2::PartialMatch(text, *noiseCommandRE) || text.starts_with("## ") || text.starts_with("```") ||
         RE2::PartialMatch(text, *noiseTagRE);
}

TEST_F(TextNormalizeTest, AgreesWithPatternsOnGeneratedTexts) {
  const char* const pieces[] = {
      " ",  "  ", "\n", "\t", "\r", "\f", "\v",     "\"",     "|",      "||",     "&",  "&&", ";",
      "2",  "1",  ">",  "2>&1", "a", "B", "echo",   "Git",    "#",      "`",      "<",  "-",  "_",
      "(",  "/",  ".",  "\u00E9", "\u0130", "\u00A0", "\u2028", "\u0085", "\u212A", "\u3000",
  };
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 12);
  for (int i = 0; i < 30000; ++i) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += pieces[pick(rng)];
    ASSERT_EQ(normalizeText(text), referenceNormalize(text)) << "input: " << text;
    ASSERT_EQ(canonicalText(text), referenceCanonical(text)) << "input: " << text;
    ASSERT_EQ(isNoisy(text), referenceNoisy(text)) << "input: " << text;
  }
}

// Stored content is normalized again by the noise test and the content key,
// and such text takes a shortcut when it is in normal form. The shortcut must
// be taken exactly when full normalization changes nothing, and every result
// must stay that of the full path. The texts are built to be nearly normal:
// lower-case words and single spaces, with operators, quotes, every "\s"
// and White_Space kind and capitals (ASCII and not) mixed in; each is tried
// raw, normalized once and normalized twice. Content is valid UTF-8 here, as
// decoding makes it.
TEST_F(TextNormalizeTest, NormalFormShortcutAgreesWithFullPath) {
  const char* const words[] = {
      "run",  "echo", "git",  "if",   "for",  "cat",    "bd",     "bash",   "x",      "2",      "2>&1",
      "2>",   "|",    "||",   "&&",   "&",    ";",      "\"",     "\" |",   "\"  &&", "#",      "##",
      "```",  "`",    "<",    ">",    "<a>",  "<a b>",  "\u00E9", "\u00C9", "\u0130", "K",      "\u212A",
      "\u00DF", "\u65E5\u672C", "\u03A3", "A",      "z9",     "src/a.py", "load()",
      " ",    "  ",   "\t",   "\n",   "\r",   "\f",     "\v",     "\u00A0", "\u2028", "\u0085", "\u3000",
      "the cache keeps the newest entry", "see ticket 2 or 21", "a;b", "a|b",
  };
  std::mt19937 rng(5150);
  std::uniform_int_distribution<size_t> pick(0, std::size(words) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<int> gap(0, 5);
  size_t normal = 0, notNormal = 0, storedChanged = 0;
  for (int i = 0; i < 30000; ++i) {
    std::string text;
    for (int n = length(rng); n > 0; --n) {
      text += words[pick(rng)];
      if (gap(rng) != 0) text += ' ';
    }
    std::string once = referenceNormalize(text);
    std::string twice = referenceNormalize(once);
    storedChanged += twice != once;
    for (const std::string& t : {text, once, twice}) {
      SCOPED_TRACE("input: " + t);
      std::string full = referenceNormalize(t);
      ASSERT_EQ(isNormalForm(t), full == t);
      (full == t ? normal : notNormal) += 1;
      ASSERT_EQ(normalizeText(t), full);
      ASSERT_EQ(canonicalText(t), referenceCanonical(t));
      ASSERT_EQ(isNoisy(t), referenceNoisy(t));
    }
    // Stored (normalized) text is normalized again only when an operator
    // byte is present, and the content key's hash, taken from the letters
    // and digits of that text, is the hash of the canonical text's.
    for (const std::string& t : {once, twice}) {
      std::string scratch = "a longer text left from an earlier entry, to be overwritten";
      std::string_view again = normalizedAgain(t, scratch);
      ASSERT_EQ(again, referenceNormalize(t)) << "stored: " << t;
      ASSERT_EQ(hashLettersAndDigits(again, 7), hashLettersAndDigits(referenceCanonical(t), 7)) << "stored: " << t;
    }
  }
  // Both outcomes of the test, and stored texts that a second pass changes,
  // must be common in the table.
  EXPECT_GT(normal, 20000u);
  EXPECT_GT(notNormal, 20000u);
  EXPECT_GT(storedChanged, 500u);
}

}  // namespace
}  // namespace ks
