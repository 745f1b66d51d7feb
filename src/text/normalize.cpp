#include "text/normalize.h"

#include <array>

#include "text/shell_tail.h"
#include "text/unicode.h"

namespace ks {

namespace {

bool isLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The first place where collapsing changes the text: a "\s" other than a
// space, or a space followed by another "\s".
size_t firstCollapse(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (!isPatternSpace(s[i])) continue;
    if (s[i] != ' ' || (i + 1 < s.size() && isPatternSpace(s[i + 1]))) return i;
  }
  return s.size();
}

// Replaces every run of "\s" characters by one space, in place. Text that
// holds only single spaces, as every stored content does, is left as it is.
void collapseSpaces(std::string& s) {
  size_t r = firstCollapse(s);
  if (r == s.size()) return;
  size_t w = r;
  while (r < s.size()) {
    if (isPatternSpace(s[r])) {
      s[w++] = ' ';
      while (r < s.size() && isPatternSpace(s[r])) ++r;
    } else {
      s[w++] = s[r++];
    }
  }
  s.resize(w);
}

// Keeps only the White_Space-trimmed middle of `s`, in place.
void trimInPlace(std::string& s) {
  std::string_view kept = trimWhiteSpace(s);
  size_t offset = static_cast<size_t>(kept.data() - s.data());
  size_t length = kept.size();
  s.resize(offset + length);
  s.erase(0, offset);
}

bool startsWithCommandWord(std::string_view text) {
  static constexpr std::array<std::string_view, 7> kWords = {"bd", "git", "bash", "cat", "echo", "for", "if"};
  for (std::string_view word : kWords) {
    if (text.size() > word.size() && text.starts_with(word) && isPatternSpace(text[word.size()])) return true;
  }
  return false;
}

// "<", one or more code points other than ">", and ">" as the whole text.
// A UTF-8 sequence holds no byte equal to '>', so bytes can be tested.
bool isOneTag(std::string_view text) {
  return text.size() >= 3 && text.front() == '<' && text.back() == '>' && text.find('>') == text.size() - 1;
}

}  // namespace

std::string normalizeText(std::string_view value) {
  std::string text = lowerText(value);
  // The quoted trim runs first and the spaced one sees what it left.
  text.resize(quotedTailStart(text));
  text.resize(spacedTailStart(text));
  collapseSpaces(text);
  trimInPlace(text);
  return text;
}

std::string canonicalText(std::string_view value) {
  std::string text = normalizeText(value);
  // Each run of bytes outside [a-z0-9] becomes one space, none at the ends.
  // Multi-byte UTF-8 sequences have only bytes >= 0x80, so runs of code
  // points and runs of bytes coincide.
  size_t w = 0;
  bool gap = false;
  for (char c : text) {
    if (!isLowerAlnum(c)) {
      gap = true;
      continue;
    }
    if (gap && w > 0) text[w++] = ' ';
    gap = false;
    text[w++] = c;
  }
  text.resize(w);
  return text;
}

bool isNoisy(std::string_view content) {
  std::string text = normalizeText(content);
  std::string_view t = text;
  return startsWithCommandWord(t) || t.starts_with("## ") || t.starts_with("```") || isOneTag(t);
}

}  // namespace ks
