// The active file's row of a classified entry.
//
//   entry members ,"b":1  key "k"  content "Hi"  verdict active/medium/unanchored_memory
//   -> {"b":1,"content":"Hi","local_anchors":{"files":[],"symbols":[],"existing_files":[],
//      "missing_files":[]},"local_confidence":"medium","local_reasons":["unanchored_memory"],
//      "local_sanitized_ts":1700000000,"local_status":"active"}
#pragma once

#include <cstdint>
#include <string>

#include "core/entry.h"

namespace ks {

// Appends the row of `e` (classified: verdict and anchors set): its members
// passed through and the members the tool sets, all in byte order of names,
// "local_sanitized_ts" being `runTimestamp`. No line feed.
void appendEntryJSON(std::string& out, const Entry& e, int64_t runTimestamp);

}  // namespace ks
