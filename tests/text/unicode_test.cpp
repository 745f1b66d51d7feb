// Lower-casing and White_Space trimming, checked on chosen cases and against
// the Unicode Character Database files shipped by the unicode-data package
// when those are of the version the tool's tables follow.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "text/unicode.h"

namespace ks {
namespace {

const char* const kUnicodeData = "/usr/share/unicode/UnicodeData.txt";
const char* const kPropList = "/usr/share/unicode/PropList.txt";
const char* const kReadMe = "/usr/share/unicode/ReadMe.txt";
// The Unicode version of src/text/unicode_tables.inc and of the White_Space
// set in src/text/unicode.cpp.
const char* const kTableVersion = "15.0.0";

// The version of the installed data files, as their ReadMe.txt names it
// ("... for Version 15.0.0 of the Unicode Standard."), or "" when it does not.
std::string installedVersion() {
  std::ifstream in(kReadMe);
  const std::string lead = "for Version ";
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find(lead);
    if (at == std::string::npos || line.find(" of the Unicode Standard", at) == std::string::npos) continue;
    at += lead.size();
    return line.substr(at, line.find(' ', at) - at);
  }
  return "";
}

// Why the installed data files cannot check the tables, or "" when they can:
// another version may rightly map or classify code points differently.
std::string dataFilesMismatch() {
  std::string version = installedVersion();
  if (version == kTableVersion) return "";
  if (version.empty()) return std::string("cannot tell the Unicode version of the installed data from ") + kReadMe;
  return "the installed Unicode data is version " + version + ", the tables are " + kTableVersion;
}

std::string utf8(char32_t cp) {
  std::string s;
  appendUTF8(s, cp);
  return s;
}

bool isSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ';')) fields.push_back(field);
  return fields;
}

TEST(TextUnicodeTest, LowerTextCases) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"already lower 123 _-/", "already lower 123 _-/"},
      {"MiXeD Case", "mixed case"},
      {"\u0130STANBUL", "istanbul"},             // one-to-one: no combining dot
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C3"},  // final sigma stays U+03C3
      {"\u212A", "k"},                           // Kelvin sign, 3 bytes to 1
      {"\u023A", "\u2C65"},                      // 2 bytes to 3
      {"\U00010400", "\U00010428"},              // outside the BMP
      {"Caf\u00C9 \u00DF", "caf\u00E9 \u00DF"},  // sharp s has no one-to-one mapping
      {"A\xFF" "B\xC3", "a\xFF" "b\xC3"},        // bytes that are not UTF-8 are kept
      {"\xED\xA0\x80Z", "\xED\xA0\x80z"},        // an encoded surrogate is not UTF-8
      {"\u1C89\uA7CB", "\u1C89\uA7CB"},          // capitals only from Unicode 16.0 on
  };
  for (const Case& c : cases) EXPECT_EQ(lowerText(c.in), c.out) << "input: " << c.in;
}

// Lower-casing goes 16 ASCII bytes at a time and switches to code points at
// the first non-ASCII byte; on mixed texts of every length it must give what
// mapping each code point on its own gives.
TEST(TextUnicodeTest, LowerTextOnMixedTexts) {
  struct Piece {
    const char* in;
    const char* out;
  };
  const Piece nonAscii[] = {
      {"\u00C9", "\u00E9"}, {"\u00E9", "\u00E9"}, {"\u0130", "i"},
      {"\u212A", "k"},      {"\u023A", "\u2C65"}, {"\u03A3", "\u03C3"},
      {"\U00010400", "\U00010428"}, {"\u00DF", "\u00DF"}, {"\u65E5", "\u65E5"},
      {"\u00A0", "\u00A0"}, {"\xFF", "\xFF"},     {"\xC3", "\xC3"},
      {"\xED\xA0\x80", "\xED\xA0\x80"},
  };
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> ascii(0, 127), length(0, 70), kind(0, 9);
  std::uniform_int_distribution<size_t> pick(0, std::size(nonAscii) - 1);
  for (int i = 0; i < 20000; ++i) {
    // The text and, piece by piece, its lower-cased form.
    std::string text, expected;
    for (int n = length(rng); n > 0; --n) {
      if (kind(rng) == 0) {
        const Piece& p = nonAscii[pick(rng)];
        text += p.in;
        expected += p.out;
      } else {
        char c = static_cast<char>(ascii(rng));
        text += c;
        expected += c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
      }
    }
    ASSERT_EQ(lowerText(text), expected) << "input: " << text;
  }
}

// Field 13 of UnicodeData.txt is the simple lower-case mapping; a code point
// without a line, or inside a <..., First>/<..., Last> range, maps to itself.
// Both the one-code-point lookup and lower-casing of a text must follow it.
TEST(TextUnicodeTest, LowerTextMatchesUnicodeData) {
  if (std::string why = dataFilesMismatch(); !why.empty()) GTEST_SKIP() << why;
  std::ifstream in(kUnicodeData);
  ASSERT_TRUE(in) << kUnicodeData << " is missing (Debian package unicode-data)";
  std::vector<char32_t> expected(0x110000);
  for (char32_t cp = 0; cp < expected.size(); ++cp) expected[cp] = cp;
  std::string line;
  size_t mappings = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f = splitFields(line);
    if (f.size() < 14 || f[13].empty()) continue;
    expected[std::stoul(f[0], nullptr, 16)] = static_cast<char32_t>(std::stoul(f[13], nullptr, 16));
    ++mappings;
  }
  EXPECT_GT(mappings, 1400u);
  size_t mismatches = 0;
  for (char32_t cp = 0; cp < expected.size(); ++cp) {
    if (lowerCodePoint(cp) != expected[cp] && ++mismatches <= 10) {
      ADD_FAILURE() << "lowerCodePoint of U+" << std::hex << static_cast<uint32_t>(cp);
    }
    if (isSurrogate(cp)) continue;
    if (lowerText(utf8(cp)) != utf8(expected[cp]) && ++mismatches <= 10) {
      ADD_FAILURE() << "lowerText of U+" << std::hex << static_cast<uint32_t>(cp);
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(TextUnicodeTest, TrimWhiteSpaceCases) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\u00A0a b\u00A0", "a b"},
      {"\va\vb\v", "a\vb"},
      {"\u3000\u2028x\u0085\u205F", "x"},
      {"a\u00A0b", "a\u00A0b"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero width space is not White_Space
      {"\xA0x\xC2", "\xA0x\xC2"},          // stray bytes are no white space
  };
  for (const Case& c : cases) EXPECT_EQ(trimWhiteSpace(c.in), c.out) << "input: " << c.in;
}

// A one-code-point text trims to nothing exactly when PropList.txt gives the
// code point the White_Space property.
TEST(TextUnicodeTest, TrimWhiteSpaceMatchesPropList) {
  if (std::string why = dataFilesMismatch(); !why.empty()) GTEST_SKIP() << why;
  std::ifstream in(kPropList);
  ASSERT_TRUE(in) << kPropList << " is missing (Debian package unicode-data)";
  std::vector<bool> white(0x110000);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("; White_Space") == std::string::npos) continue;
    unsigned long first = std::stoul(line, nullptr, 16);
    unsigned long last = first;
    if (size_t dots = line.find(".."); dots != std::string::npos && dots < line.find(';')) {
      last = std::stoul(line.substr(dots + 2), nullptr, 16);
    }
    for (unsigned long cp = first; cp <= last; ++cp) white[cp] = true;
  }
  size_t count = 0;
  for (char32_t cp = 0; cp < white.size(); ++cp) {
    if (isSurrogate(cp)) continue;
    std::string text = utf8(cp);
    EXPECT_EQ(trimWhiteSpace(text).empty(), white[cp]) << "U+" << std::hex << static_cast<uint32_t>(cp);
    count += white[cp];
  }
  EXPECT_EQ(count, 25u);
}

}  // namespace
}  // namespace ks
