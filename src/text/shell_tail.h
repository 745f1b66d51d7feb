// Matchers for the two shell-tail trim patterns (commandTrimRE1/RE2) on
// lower-cased text. Each returns where the leftmost match starts, or
// text.size() when there is none; every match runs to the end of the text.
#pragma once

#include <cstddef>
#include <string_view>

namespace ks {

// "\s*(op).*$": a double quote, optional "\s", a shell operator, and no line
// feed from the operator to the end.
size_t quotedTailStart(std::string_view text);

// "\s+(op).*$": a run of "\s" directly followed by a shell operator, and no
// line feed from the operator to the end.
size_t spacedTailStart(std::string_view text);

// A "\s" character of the pattern dialect: tab, line feed, form feed,
// carriage return or space (not vertical tab).
inline bool isPatternSpace(char c) {
  constexpr unsigned long long kSpaces = (1ull << '\t') | (1ull << '\n') | (1ull << '\f') | (1ull << '\r') | (1ull << ' ');
  unsigned char u = static_cast<unsigned char>(c);
  return u <= ' ' && ((kSpaces >> u) & 1) != 0;
}

}  // namespace ks
