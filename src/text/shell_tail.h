// Matchers for the two shell-tail trim patterns (commandTrimRE1/RE2) on
// lower-cased text. Each returns where the leftmost match starts, or
// text.size() when there is none; every match runs to the end of the text.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/pattern_space.h"

namespace ks {

// "\s*(op).*$": a double quote, optional "\s", a shell operator, and no line
// feed from the operator to the end.
size_t quotedTailStart(std::string_view text);

// "\s+(op).*$": a run of "\s" directly followed by a shell operator, and no
// line feed from the operator to the end.
size_t spacedTailStart(std::string_view text);

// The spaced tail, and where collapsing first changes the text before it.
struct SpaceRuns {
  size_t tailStart;      // spacedTailStart(text)
  size_t firstCollapse;  // start of the first "\s" run before tailStart that is
                         // not a single space, or tailStart when there is none
};

// Both from one pass over the "\s" runs of the text.
SpaceRuns scanSpaceRuns(std::string_view text);

// One of the five shell operators "2>&1", "||", "&&", "|", ";" starts at
// `pos` (false at or past the end).
bool shellOperatorAt(std::string_view text, size_t pos);

}  // namespace ks
