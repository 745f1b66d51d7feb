// Plain forms of the tool's functions for the tests, fuzzers and benchmark:
// each returns or takes whole values where the tool itself reuses buffers or
// encodes rows on demand.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"

namespace ks {

// The normalized form of `value` (text/normalize.h) as a new string.
std::string normalizeText(std::string_view value);

// writeJSONLines (output/jsonl_writer.h) with every row given as a value.
// A number that cannot be encoded fails with "marshal row for <path>: ...".
Status writeJSONLines(const std::string& path, const std::vector<Value>& rows);

}  // namespace ks
