// Writing rows as a JSON Lines file at a path, the way its output file
// decides (platform/write/output_file.h): replaced whole, overwritten in
// place from a flushed copy, or written through as a stream.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "platform/read/input_snapshot.h"

namespace ks {

// Writes rows 0 to rowCount - 1, each appended to `out` by `encodeRow(out,
// i)`, on its own line (LF-terminated; no rows gives an empty file) and makes
// the result the content of `path` through platform/output_file.h, whose
// rules are DESIGN.md's "How output files reach the disk": the kernel's open
// decides whether the path may be written; a regular file is replaced whole
// or, where a replacement would split it from its links, owner, folder or
// mount, overwritten once every row is encoded. On failure a regular file
// keeps its old content, and a temporary file that cannot be removed is named
// in the error. Errors: "write %s: %w" when the open is refused or the file
// system fails, "marshal row for %s: %w" when a row cannot be encoded.
//
// When `inputs` is given and the file that `path` reaches is one of them, the
// input must be unchanged since it was read (see platform/file_stamp.h), or
// the write fails with "write %s: <input> changed during the run" and leaves
// the file as it is. After a successful write that input is no longer
// watched.
//
// Example: writeJSONLines("store.jsonl", n, encodeRow, &inputs) after the run
// read store.jsonl, while a hook appended a line to it: the result is the error
// "write store.jsonl: store.jsonl changed during the run", and store.jsonl
// keeps the appended line.
using RowEncoder = std::function<Status(std::string& out, size_t index)>;
Status writeJSONLines(const std::string& path, size_t rowCount, const RowEncoder& encodeRow,
                      InputWatch* inputs = nullptr);

}  // namespace ks
