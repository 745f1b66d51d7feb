#include "text/shell_tail.h"

namespace ks {

namespace {

// One of the five operators "2>&1", "||", "&&", "|", ";" starts at `pos`.
bool operatorAt(std::string_view text, size_t pos) {
  if (pos >= text.size()) return false;
  switch (text[pos]) {
    case ';':
    case '|':
      return true;
    case '&':
      return pos + 1 < text.size() && text[pos + 1] == '&';
    case '2':
      return text.substr(pos, 4) == "2>&1";
    default:
      return false;
  }
}

// The operator and the rest of the text must hold no line feed, so the
// operator has to stand after the last one.
bool afterLastLineFeed(size_t pos, size_t lastLineFeed) {
  return lastLineFeed == std::string_view::npos || pos > lastLineFeed;
}

size_t skipSpaces(std::string_view text, size_t pos) {
  while (pos < text.size() && isPatternSpace(text[pos])) ++pos;
  return pos;
}

}  // namespace

// The operator, being no "\s" itself, can only follow the whole "\s" run
// after the quote, so each quote has one candidate operator position.
size_t quotedTailStart(std::string_view text) {
  size_t lastLineFeed = text.rfind('\n');
  for (size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', quote + 1)) {
    size_t op = skipSpaces(text, quote + 1);
    if (afterLastLineFeed(op, lastLineFeed) && operatorAt(text, op)) return quote;
  }
  return text.size();
}

// The operator must come after the last line feed and directly after a "\s"
// character. Every start inside that "\s" run reaches the same operator, so
// the leftmost match starts where the run starts; runs are disjoint, so the
// first such operator belongs to the leftmost run.
size_t spacedTailStart(std::string_view text) {
  size_t lastLineFeed = text.rfind('\n');
  size_t from = lastLineFeed == std::string_view::npos ? 1 : lastLineFeed + 1;
  for (size_t op = from; op < text.size(); ++op) {
    if (!isPatternSpace(text[op - 1]) || !operatorAt(text, op)) continue;
    size_t runStart = op - 1;
    while (runStart > 0 && isPatternSpace(text[runStart - 1])) --runStart;
    return runStart;
  }
  return text.size();
}

}  // namespace ks
