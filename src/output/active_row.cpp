/*
 * Writes a classified entry as one JSON object by merging two runs already in name order: the
 * entry's passed-through members, copied as stored text, and the tool-set members, encoded here
 * from the entry and the run timestamp. The entry's splits say where to cut the stored text.
 */
#include "output/active_row.h"

#include "core/packed_anchors.h"
#include "json/json_encode.h"
#include "json/number_format.h"

namespace ks {

namespace {

void appendToolSetValue(std::string& out, ToolSetMember member, const Entry& e, int64_t runTimestamp) {
  switch (member) {
    case ToolSetMember::content: appendJSONText(out, e.content()); return;
    case ToolSetMember::localAnchors: appendPackedAnchorsJSON(out, e.content(), e.anchors); return;
    case ToolSetMember::localConfidence: appendPlainJSONText(out, confidenceName(e.verdict.confidence)); return;
    case ToolSetMember::localReasons:
      out.push_back('[');
      appendPlainJSONText(out, reasonName(e.verdict.reason));
      out.push_back(']');
      return;
    case ToolSetMember::localSanitizedTs: appendInteger(out, runTimestamp); return;
    case ToolSetMember::localStatus: appendPlainJSONText(out, statusName(e.verdict.status)); return;
  }
}

}  // namespace

void appendEntryJSON(std::string& out, const Entry& e, int64_t runTimestamp) {
  // Every member, passed through or set, is written with a leading comma;
  // the row's first comma then becomes its opening brace.
  const size_t start = out.size();
  const std::string_view members = e.members();
  uint32_t done = 0;
  for (size_t i = 0; i < kToolSetCount; ++i) {
    // Equal splits copy nothing between two tool-set members. For members ,"b":1 all splits are 6,
    // so the whole text goes out before "content".
    out.append(members.substr(done, e.splits[i] - done));
    done = e.splits[i];
    out.append(",\"");
    out.append(kToolSetNames[i]);
    out.append("\":");
    appendToolSetValue(out, static_cast<ToolSetMember>(i), e, runTimestamp);
  }
  out.append(members.substr(done));
  // Holds without passed-through members too, as "content" then supplies the comma.
  out[start] = '{';
  out.push_back('}');
}

}  // namespace ks
