#include "text/shell_tail.h"

#include "base/byte_block.h"

namespace ks {

bool shellOperatorAt(std::string_view text, size_t pos) {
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

namespace {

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
  size_t lastLineFeed = findLast(text, '\n');
  for (size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', quote + 1)) {
    size_t op = skipSpaces(text, quote + 1);
    if (afterLastLineFeed(op, lastLineFeed) && shellOperatorAt(text, op)) return quote;
  }
  return text.size();
}

// The operator must come after the last line feed and directly after a "\s"
// character. Every start inside that "\s" run reaches the same operator, so
// the leftmost match starts where the run starts; runs are disjoint, so the
// first such operator belongs to the leftmost run. Every "\s" byte directly
// before an operator is a space mark, and so is the start of every run that
// collapsing changes (its first byte is no space, or a "\s" follows it), so
// only marks need a look, in order.
SpaceRuns scanSpaceRuns(std::string_view text) {
  const size_t n = text.size();
  size_t lastLineFeed = findLast(text, '\n');
  size_t firstOperator = lastLineFeed == std::string_view::npos ? 1 : lastLineFeed + 1;
  size_t firstCollapse = n;
  for (size_t mark = nextSpaceMark(text, 0); mark < n; mark = nextSpaceMark(text, mark + 1)) {
    if (!isPatternSpace(text[mark])) continue;
    if (firstCollapse == n && (text[mark] != ' ' || (mark + 1 < n && isPatternSpace(text[mark + 1])))) {
      firstCollapse = mark;
    }
    size_t op = mark + 1;
    if (op < firstOperator || !shellOperatorAt(text, op)) continue;
    size_t runStart = mark;
    while (runStart > 0 && isPatternSpace(text[runStart - 1])) --runStart;
    return SpaceRuns{runStart, firstCollapse < runStart ? firstCollapse : runStart};
  }
  return SpaceRuns{n, firstCollapse};
}

size_t spacedTailStart(std::string_view text) { return scanSpaceRuns(text).tailStart; }

}  // namespace ks
