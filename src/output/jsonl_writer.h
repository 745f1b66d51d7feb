// Writing rows as a JSON Lines file that replaces the file at a path whole.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "output/value.h"
#include "platform/error.h"

namespace ks {

// Encodes each row on its own line (LF-terminated; no rows gives an empty
// file) and replaces `path` with the result. Nothing reaches `path` unless
// every row encodes and every byte is written: on failure the previous file
// is untouched and no temporary file remains. Errors: "marshal row for %s:
// %w" when a row cannot be encoded, "write %s: %w" when the file system
// fails.
Status writeJSONLines(const std::string& path, const std::vector<Value>& rows);

// The same for rows produced on demand: `encodeRow(out, i)` appends the
// encoding of row i (0 <= i < rowCount) to `out`.
using RowEncoder = std::function<Status(std::string& out, size_t index)>;
Status writeJSONLines(const std::string& path, size_t rowCount, const RowEncoder& encodeRow);

}  // namespace ks
