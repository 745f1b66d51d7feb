/*
 * Builds entries whose texts live in an arena and writes them back as JSON objects with the tool's
 * own members merged in name order. Both builders keep the passed-through members as one encoded
 * string plus split offsets, so appendEntryJSON only copies slices between the members it writes.
 * Neither builder sets the verdict, which must point to a valid object before appendEntryJSON
 * runs.
 */
#include "values/entry.h"

#include "output/json_encode.h"
#include "output/number_format.h"
#include "output/packed_anchors.h"
#include "values/string_value.h"

namespace ks {

entry makeEntry(const Value& object, std::string_view key, std::string_view content, textArena& arena,
                std::string& scratch) {
  entry e;
  e.ts = tsValue(object);
  // Splits are offsets into this buffer, so it must start empty.
  scratch.clear();
  size_t next = 0;  // the first set name not yet passed
  for (const auto& [name, value] : object.asObject()) {
    while (next < kToolSetNames.size() && kToolSetNames[next] < name) e.splits[next++] = static_cast<uint32_t>(scratch.size());
    // `next` stays put here; the split is recorded at the next greater name or after the loop,
    // with the same offset, since nothing is appended.
    if (next < kToolSetNames.size() && kToolSetNames[next] == name) continue;  // replaced by the tool
    scratch.push_back(',');
    appendJSONText(scratch, name);
    scratch.push_back(':');
    // Decoded values hold only finite numbers, so encoding cannot fail.
    (void)appendJSON(scratch, value);
  }
  while (next < kToolSetNames.size()) e.splits[next++] = static_cast<uint32_t>(scratch.size());
  e.members = arena.store(scratch);
  e.key = arena.store(key);
  e.content = arena.store(content);
  const Value* type = object.find("type");
  if (type && type->kind() == Kind::Text) {
    e.type = arena.store(type->asText());
  } else {
    // `type` is null here when the object has no such member.
    e.type = arena.store(stringValue(type));
  }
  return e;
}

// Copies the texts because decodeLineEntry clears and refills the line's buffers; the splits stay
// valid, being relative to the start of `members`.
entry storeEntry(const lineEntry& line, std::string_view key, std::string_view content, textArena& arena) {
  entry e;
  e.ts = line.ts;
  e.splits = line.splits;
  e.members = arena.store(line.members);
  e.key = arena.store(key);
  e.content = arena.store(content);
  e.type = arena.store(line.type);
  return e;
}

void appendEntryJSON(std::string& out, const entry& e, int64_t runTimestamp) {
  const auto& s = e.splits;
  // Members passed through carry a leading comma; the set members are
  // written between the runs of them that they sort between.
  out.push_back('{');
  // The first run loses its leading comma and gains one at its end: with members `,"a":1,"z":2`
  // and s[0] = 6, this writes `"a":1,` before "content".
  if (s[0] > 0) {
    out.append(e.members.substr(1, s[0] - 1));
    out.push_back(',');
  }
  out.append("\"content\":");
  appendJSONText(out, e.content);
  out.append(e.members.substr(s[0], s[1] - s[0]));
  out.append(",\"local_anchors\":");
  appendPackedAnchorsJSON(out, e.content, e.anchors);
  out.append(e.members.substr(s[1], s[2] - s[1]));
  out.append(",\"local_confidence\":");
  appendJSONText(out, e.verdict->confidence);
  out.append(e.members.substr(s[2], s[3] - s[2]));
  out.append(",\"local_reasons\":[");
  appendJSONText(out, e.verdict->reason);
  out.push_back(']');
  out.append(e.members.substr(s[3], s[4] - s[3]));
  out.append(",\"local_sanitized_ts\":");
  appendInteger(out, runTimestamp);
  out.append(e.members.substr(s[4], s[5] - s[4]));
  out.append(",\"local_status\":");
  appendJSONText(out, e.verdict->status);
  out.append(e.members.substr(s[5]));
  out.push_back('}');
}

}  // namespace ks
