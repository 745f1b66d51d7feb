#include "text/anchor_match.h"

#include <array>

#include "text/pattern_space.h"

namespace ks {

namespace {

constexpr unsigned char kPathChar = 1;       // [A-Za-z0-9_.-]
constexpr unsigned char kExtensionChar = 2;  // [A-Za-z0-9_-]
constexpr unsigned char kSlash = 4;          // "/"
constexpr unsigned char kWordChar = 8;       // [A-Za-z0-9_], the ASCII word characters of "\b"
constexpr unsigned char kPathDelimiter = 16; // a backtick, "(" or "\s"

constexpr std::array<unsigned char, 256> kClasses = [] {
  std::array<unsigned char, 256> classes{};
  auto add = [&](unsigned char c, unsigned char bits) { classes[c] |= bits; };
  for (int c = 'a'; c <= 'z'; ++c) add(static_cast<unsigned char>(c), kPathChar | kExtensionChar | kWordChar);
  for (int c = 'A'; c <= 'Z'; ++c) add(static_cast<unsigned char>(c), kPathChar | kExtensionChar | kWordChar);
  for (int c = '0'; c <= '9'; ++c) add(static_cast<unsigned char>(c), kPathChar | kExtensionChar | kWordChar);
  add('_', kPathChar | kExtensionChar | kWordChar);
  add('-', kPathChar | kExtensionChar);
  add('.', kPathChar);
  add('/', kSlash);
  for (char c : {'`', '(', '\t', '\n', '\f', '\r', ' '}) add(static_cast<unsigned char>(c), kPathDelimiter);
  return classes;
}();

// Non-ASCII bytes belong to no class: classes hold ASCII characters only, so
// testing bytes gives the answer for whole code points.
bool is(std::string_view text, size_t pos, unsigned char bits) {
  return (kClasses[static_cast<unsigned char>(text[pos])] & bits) != 0;
}

bool isIdentifierStart(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The file part "[A-Za-z0-9_.-]+\.[A-Za-z0-9_-]+" inside the path part
// [begin, end): its greedy name runs to the last "." that has at least one
// character before it and an extension character after it, and the
// extension runs on until a character outside its set. Returns where the
// extension ends, or npos.
size_t fileEnd(std::string_view text, size_t begin, size_t end) {
  if (end - begin < 3) return std::string_view::npos;  // name, ".", extension
  for (size_t dot = end - 1; dot > begin; --dot) {
    if (text[dot] != '.' || dot + 1 >= end || !is(text, dot + 1, kExtensionChar)) continue;
    size_t e = dot + 1;
    while (e < end && is(text, e, kExtensionChar)) ++e;
    return e;
  }
  return std::string_view::npos;
}

// The capturing group of pathRE on [begin, end), a maximal run of path
// characters and "/". "(?:[A-Za-z0-9_.-]+/)+" takes whole parts, each
// non-empty and ended by "/", as many as it can first (a part's characters
// exclude "/", so each part is taken whole or not at all); then the file
// part must match within the next part. With k directory parts failing, k-1
// are tried, down to one. Returns where the group ends, or npos.
size_t pathGroupEnd(std::string_view text, size_t begin, size_t end) {
  // Directory parts: non-empty runs ended by "/".
  size_t partStart = begin;
  size_t dirs = 0;
  for (;;) {
    size_t slash = partStart;
    while (slash < end && text[slash] != '/') ++slash;
    if (slash == end || slash == partStart) break;
    ++dirs;
    partStart = slash + 1;
  }
  if (dirs == 0) return std::string_view::npos;
  // The part after the last directory ends at the next "/" or the run's end.
  size_t partEnd = partStart;
  while (partEnd < end && text[partEnd] != '/') ++partEnd;
  for (; dirs > 0; --dirs) {
    if (size_t e = fileEnd(text, partStart, partEnd); e != std::string_view::npos) return e;
    // One directory part fewer: the file part must lie in the last one.
    partEnd = partStart - 1;
    partStart = partEnd;
    while (partStart > begin && text[partStart - 1] != '/') --partStart;
  }
  return std::string_view::npos;
}

}  // namespace

// A match's group begins at the start of a maximal run of path characters
// and "/": it holds only such characters, and the delimiter before it (or the
// start of the text) is none. The group lies within that run and depends on
// the run alone, so each run that contains a "/" and stands at the start of
// the text or after a delimiter is tried once; the delimiter must lie at or
// after `from`, and "^" holds only when the search starts at 0.
std::optional<AnchorMatch> nextPathMatch(std::string_view text, size_t from) {
  const size_t n = text.size();
  for (size_t slash = text.find('/', from); slash != std::string_view::npos; ) {
    size_t begin = slash;
    while (begin > 0 && is(text, begin - 1, kPathChar | kSlash)) --begin;
    size_t end = slash + 1;
    while (end < n && is(text, end, kPathChar | kSlash)) ++end;
    bool delimited = begin == 0 ? from == 0 : begin > from && is(text, begin - 1, kPathDelimiter);
    if (delimited) {
      if (size_t e = pathGroupEnd(text, begin, end); e != std::string_view::npos) return AnchorMatch{begin, e, e};
    }
    slash = end < n ? text.find('/', end) : std::string_view::npos;
  }
  return std::nullopt;
}

// A match starts at a backtick; the identifier run after it is taken whole
// (a backtick is no identifier character) and must end at a backtick.
std::optional<AnchorMatch> nextBacktickSymbolMatch(std::string_view text, size_t from) {
  const size_t n = text.size();
  for (size_t tick = text.find('`', from); tick != std::string_view::npos; tick = text.find('`', tick + 1)) {
    size_t begin = tick + 1;
    if (begin >= n || !isIdentifierStart(text[begin])) continue;
    size_t end = begin + 1;
    while (end < n && is(text, end, kWordChar)) ++end;
    if (end - begin >= 3 && end < n && text[end] == '`') return AnchorMatch{begin, end, end + 1};
  }
  return std::nullopt;
}

// "\b" before a word character means the identifier starts a word, and the
// word is taken whole ("(" is no word character), so a match is a whole word
// of at least 3 characters, not beginning with a digit, directly before "(".
// Each "(" has exactly one such candidate, in order of the "(".
std::optional<AnchorMatch> nextCallSymbolMatch(std::string_view text, size_t from) {
  for (size_t paren = text.find('(', from); paren != std::string_view::npos; paren = text.find('(', paren + 1)) {
    size_t begin = paren;
    while (begin > 0 && is(text, begin - 1, kWordChar)) --begin;
    if (begin >= from && paren - begin >= 3 && isIdentifierStart(text[begin])) {
      return AnchorMatch{begin, paren, paren + 1};
    }
  }
  return std::nullopt;
}

}  // namespace ks
