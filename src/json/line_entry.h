// Decoding one knowledge-file line straight into the parts that ingestion
// keeps, without building the entry's value tree.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "json/decode.h"

namespace ks {

// The members the tool sets on every kept entry, in byte order. A line's own
// members of these names are not passed through, and an entry's `splits`
// mark where each of them falls among the members that are.
inline constexpr std::array<std::string_view, 6> kToolSetNames = {
    "content", "local_anchors", "local_confidence", "local_reasons", "local_sanitized_ts", "local_status"};

// What one line gives. Reused from line to line so that its buffers keep
// their capacity; every field is rewritten by each decodeLineEntry call.
// Only `outcome` has a meaning unless it is DecodeOutcome::entry.
struct LineEntry {
  DecodeOutcome outcome = DecodeOutcome::failure;
  std::string key;      // stringValue of "key"
  std::string content;  // stringValue of "content", not yet normalized
  std::string type;     // stringValue of "type"
  int64_t ts = 0;       // tsValue of the line
  // The members passed through and their splits, byte for byte as makeEntry
  // builds them from the decoded object.
  std::string members;
  std::array<uint32_t, 6> splits{};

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
};

// Decodes `line` with exactly the outcomes of decodeEntry and fills `out`
// with what decodeEntry followed by stringValue, tsValue and makeEntry give.
DecodeOutcome decodeLineEntry(std::string_view line, LineEntry& out);

}  // namespace ks
