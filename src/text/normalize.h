// Content normalization, the canonical comparison form and the noise test.
#pragma once

#include <string>
#include <string_view>

namespace ks {

// Writes over `out` (its capacity reused; `value` may lie in `out` itself) the
// normalized form of `value`: lower case, a shell tail on the last line
// removed, "\s" runs collapsed to one space, White_Space trimmed at both ends.
//
//   "  Run `make`\tNOW  " -> "run `make` now"
void normalizeTextInto(std::string_view value, std::string& out);

// The canonical form, the same way: the normalized form, then every run of
// characters outside [a-z0-9] becomes one space, trimmed: only lower-case
// ASCII letters, digits and single spaces ("run make now" above).
void canonicalTextInto(std::string_view value, std::string& out);
std::string canonicalText(std::string_view value);

// The normalized form of a text that normalizeTextInto produced. Normalizing such a
// text again changes it only through a shell-tail trim, which needs one of
// ';', '|' and '&': without them the text itself is returned, otherwise it
// is normalized into `scratch` (which must not hold it).
std::string_view normalizedAgain(std::string_view normalized, std::string& scratch);

// True when the normalized text begins with a command word and white space,
// with "## " or "```", or is one markup tag as a whole.
bool isNoisy(std::string_view content);

}  // namespace ks
