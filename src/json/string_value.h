// The text form of a value and the time-stamp value of an entry.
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

// The entry's "ts" member truncated toward zero to int64 (clamped to the
// range); 0 when it is missing or not a number. Integers are taken as is.
int64_t tsValue(const Value& entry);

}  // namespace ks
