// The "\s" characters of the pattern dialect and a quick search for the "\s"
// runs that normalization has to act on.
#pragma once

#include <cstddef>
#include <string_view>

namespace ks {

// A "\s" character of the pattern dialect: tab, line feed, form feed,
// carriage return or space (not vertical tab).
inline bool isPatternSpace(char c) {
  constexpr unsigned long long kSpaces = (1ull << '\t') | (1ull << '\n') | (1ull << '\f') | (1ull << '\r') | (1ull << ' ');
  unsigned char u = static_cast<unsigned char>(c);
  return u <= ' ' && ((kSpaces >> u) & 1) != 0;
}

// The first position at or after `from` that may start a "\s" run which
// collapsing changes or a shell operator directly follows: a control byte or
// space followed by a control byte, a space, or one of ";|&2". Every such
// place is returned; a few others are too (a lone vertical tab, a space
// before "2" that starts no operator), so callers check what they find.
// Returns text.size() when there is none.
size_t nextSpaceMark(std::string_view text, size_t from);

}  // namespace ks
