// The text form of a value.
#pragma once

#include <cstdint>
#include <string>

#include "json/value.h"

namespace ks {

// Text form: "" for no value (nullptr or null), a text as itself, "true" /
// "false", numbers in the short form ("1e+06", "0.0001"), lists as
// "[a 1 <nil> true]", objects as "map[a:x b:1]" with names in byte order.
std::string stringValue(const Value* value);

// Appends the text form of `value` to `out`. Nesting of any depth is handled
// without recursion.
void appendStringValue(std::string& out, const Value& value);


}  // namespace ks
