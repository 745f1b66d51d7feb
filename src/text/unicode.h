// Lower-casing by the simple Unicode mapping and trimming of White_Space.
#pragma once

#include <string>
#include <string_view>

namespace ks {

// The simple lower-case mapping of one code point (Unicode 15.0, whatever
// the machine), or the code point itself when it has none.
char32_t lowerCodePoint(char32_t cp);

// Every code point replaced by its simple lower-case mapping (no locale, no
// context, one-to-one). Bytes that are not valid UTF-8 are kept as they are.
std::string lowerText(std::string_view text);
// The same written over `out`, whose capacity is reused; `text` must not lie
// in `out`.
void lowerTextInto(std::string_view text, std::string& out);

// `text` without leading and trailing White_Space code points.
std::string_view trimWhiteSpace(std::string_view text);

}  // namespace ks
