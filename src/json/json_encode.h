// Compact JSON encoding of values: members in unsigned byte order of their
// names (anchors records keep their fixed field order), the tool's escape
// table for texts, and the JSON number form.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"
#include "base/error.h"

namespace ks {

// Appends the encoding of `value` to `out`. Fails (leaving `out` partly
// appended) when a number is not finite.
Status appendJSON(std::string& out, const Value& value);

// Appends a quoted, escaped JSON string. Bytes that are not part of valid
// UTF-8 are written as \ufffd, once per byte.
void appendJSONText(std::string& out, std::string_view text);

// Appends `text` between quotes as it is: for the tool's own names
// (actions, statuses, reasons), lower-case ASCII letters and underscores,
// which need no escaping.
inline void appendPlainJSONText(std::string& out, std::string_view text) {
  out.push_back('"');
  out.append(text);
  out.push_back('"');
}

// The end of the stretch from `from` on that appendJSONText copies as it is:
// printable ASCII other than '"', '\\', '<', '>' and '&', and valid UTF-8
// other than U+2028 and U+2029. Returns text.size() when it reaches the end.
size_t unchangedJSONTextEnd(std::string_view text, size_t from);

}  // namespace ks
