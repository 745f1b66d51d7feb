// Decoding one knowledge-file line straight into the parts that ingestion
// keeps, without building the entry's value tree.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/decode.h"
#include "json/tool_set.h"
#include "json/value.h"

namespace ks {

// What one line gives. Reused from line to line so that its buffers keep
// their capacity; every field is rewritten by each decodeLineEntry call.
// Only `outcome` has a meaning unless it is DecodeOutcome::entry.
struct LineEntry {
  DecodeOutcome outcome = DecodeOutcome::failure;
  std::string key;      // stringValue of "key"
  std::string content;  // stringValue of "content", not yet normalized
  std::string type;     // stringValue of "type"
  int64_t ts = 0;       // timestampOf a numeric "ts", else 0
  // The members passed through, each as `,"name":value` in byte order of
  // names (the last of a repeated name kept), none of the tool-set names
  // among them; and where each tool-set name falls among them.
  std::string members;
  ToolSetSplits splits{};

  // Working storage of the decoder.
  struct MemberSpan {
    uint32_t nameBegin, nameEnd;    // decoded name in `names`
    uint32_t valueBegin, valueEnd;  // encoded value in `values`
  };
  std::string names;
  std::string values;
  std::string scratch;
  std::vector<MemberSpan> spans;
  std::vector<uint32_t> order;
  Value nested;
  // Working storage of nested lists and objects encoded as they are read.
  struct NestedFrame {
    bool isObject;
    bool empty;             // no element or member read yet
    uint32_t start;         // offset in `values` of the opening bracket
    uint32_t firstMember;   // the frame's first entry in nestedMembers
  };
  struct NestedMember {
    uint32_t nameBegin, nameEnd;      // decoded name in nestedNames
    uint32_t encodedBegin, encodedEnd;  // `"name":value` in `values`
  };
  std::vector<NestedFrame> frames;
  std::vector<NestedMember> nestedMembers;
  std::string nestedNames;
  std::string rebuilt;
};

// Decodes `line` (no line terminator) by the rules of json/decode.h and, for
// an object, fills `out`: the text forms (stringValue) of "key", "content"
// and "type", the time stamp of a numeric "ts" (timestampOf; 0 otherwise),
// and the members passed through, encoded. The tests hold it to the general
// decoder followed by the same steps (reference/decode_entry.h).
//
//   decodeLineEntry(R"({"ts":5,"key":"k","content":"Hi","b":[1]})", out)
//     == DecodeOutcome::entry, out.key == "k", out.ts == 5,
//     out.members == R"(,"b":[1],"key":"k","ts":5)", out.splits == {8,18,18,18,18,18}
DecodeOutcome decodeLineEntry(std::string_view line, LineEntry& out);

}  // namespace ks
