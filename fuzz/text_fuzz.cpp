// Fuzz target: content normalization, the canonical form, the noise test and
// anchor extraction.
//
// Input: the fuzz bytes with every byte that is not part of valid UTF-8
// replaced by U+FFFD, which is exactly what line decoding does to the texts of
// a knowledge file, so these functions never see anything else in the tool.
//
// Properties:
// - normalizeText: valid UTF-8; no tab, line feed, form feed or carriage
//   return; no two spaces in a row; no White_Space code point at either end;
//   no upper-case ASCII letter.
// - canonicalText: only a-z, 0-9 and single spaces between words, no space at
//   either end; it is a fixed point of itself.
// - isNoisy: returns (on the raw text and on the normalized one).
// - extraction (on the normalized text, as the tool calls it, and on the
//   input text itself): at most 8 distinct file anchors and at most 6 distinct
//   symbol anchors, each a piece of the text, valid UTF-8; file anchors hold a
//   "/", symbols are identifiers of at least 3 ASCII characters; a smaller
//   limit gives a prefix of the larger result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "reference/extract_unique.h"
#include "reference/patterns.h"
#include "reference/simple_forms.h"
#include "text/extract.h"
#include "text/normalize.h"

using ks::fuzz::check;

namespace {

// Replaces every byte that does not belong to a valid UTF-8 sequence by
// U+FFFD, one replacement per byte.
std::string sanitizeUTF8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    size_t len = 1;
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c >= 0x80) {
      len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (!ks::fuzz::validUTF8(in.substr(i, len))) len = 0;
    }
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(in, i, len);
      i += len;
    }
  }
  return out;
}

// Decodes the code point at the start (first = true) or at the end of a
// non-empty valid UTF-8 text.
char32_t edgeCodePoint(std::string_view s, bool first) {
  size_t at = 0;
  if (!first) {
    at = s.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  }
  unsigned char c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) return c;
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[at + k]) & 0x3F);
  return cp;
}

// The Unicode White_Space property.
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isIdentifier(std::string_view s) {
  auto word = [](char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (s.size() < 3 || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!word(c)) return false;
  return true;
}

void checkAnchorList(const std::vector<std::string>& list, size_t limit, std::string_view content, bool files) {
  check(list.size() <= limit, files ? "at most 8 file anchors" : "at most 6 symbol anchors", content);
  std::set<std::string> seen;
  for (const std::string& a : list) {
    check(seen.insert(a).second, "anchors are distinct", a);
    check(!a.empty() && content.find(a) != std::string_view::npos, "an anchor is a piece of the content", a);
    check(ks::fuzz::validUTF8(a), "an anchor is valid UTF-8", a);
    if (files)
      check(a.find('/') != std::string::npos, "a file anchor holds a slash", a);
    else
      check(isIdentifier(a), "a symbol anchor is an identifier", a);
  }
}

void checkExtraction(std::string_view content) {
  std::vector<std::string> files = ks::extractUnique(*ks::pathRE, content, 8);
  checkAnchorList(files, 8, content, true);
  for (size_t limit : {size_t{1}, size_t{3}}) {
    std::vector<std::string> fewer = ks::extractUnique(*ks::pathRE, content, limit);
    check(fewer.size() == std::min(limit, files.size()) && std::equal(fewer.begin(), fewer.end(), files.begin()),
          "a smaller limit gives a prefix of the file anchors", content);
  }
  checkAnchorList(ks::extractSymbols(content), 6, content, false);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!ks::compilePatterns()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = sanitizeUTF8(std::string_view(reinterpret_cast<const char*>(data), size));

  const std::string normalized = ks::normalizeText(input);
  check(ks::fuzz::validUTF8(normalized), "normalizeText gives valid UTF-8", normalized);
  check(normalized.find_first_of("\t\n\f\r") == std::string::npos, "normalizeText leaves no tab, LF, FF or CR",
        normalized);
  check(normalized.find("  ") == std::string::npos, "normalizeText leaves no double space", normalized);
  for (char c : normalized) check(!(c >= 'A' && c <= 'Z'), "normalizeText leaves no upper-case ASCII", normalized);
  if (!normalized.empty()) {
    check(!isWhiteSpace(edgeCodePoint(normalized, true)), "normalizeText trims the start", normalized);
    check(!isWhiteSpace(edgeCodePoint(normalized, false)), "normalizeText trims the end", normalized);
  }

  const std::string canonical = ks::canonicalText(input);
  for (char c : canonical)
    check((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ', "canonicalText holds only [a-z0-9 ]",
          canonical);
  check(canonical.find("  ") == std::string::npos, "canonicalText has single inner spaces", canonical);
  check(canonical.empty() || (canonical.front() != ' ' && canonical.back() != ' '),
        "canonicalText has no space at either end", canonical);
  check(ks::canonicalText(canonical) == canonical, "canonicalText is a fixed point of itself", canonical);

  (void)ks::isNoisy(input);
  (void)ks::isNoisy(normalized);

  checkExtraction(normalized);
  checkExtraction(input);
  return 0;
}
