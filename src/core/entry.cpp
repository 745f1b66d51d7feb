#include "core/entry.h"

#include <cstring>

#include "json/json_encode.h"
#include "json/number_format.h"
#include "core/packed_anchors.h"
#include "json/string_value.h"

namespace ks {

namespace {

// Copies the entry's four texts back to back into the arena.
void placeTexts(Entry& e, std::string_view members, std::string_view key, std::string_view type,
                std::string_view content, TextArena& arena) {
  e.membersSize = static_cast<uint32_t>(members.size());
  e.keySize = static_cast<uint32_t>(key.size());
  e.typeSize = static_cast<uint32_t>(type.size());
  e.contentSize = static_cast<uint32_t>(content.size());
  char* at = arena.allocate(members.size() + key.size() + type.size() + content.size());
  e.texts = at;
  for (std::string_view part : {members, key, type, content}) {
    if (part.empty()) continue;
    std::memcpy(at, part.data(), part.size());
    at += part.size();
  }
}

// The Classification texts are the tool's own lower-case names, which need no
// escaping.
void appendName(std::string& out, std::string_view name) {
  out.push_back('"');
  out.append(name);
  out.push_back('"');
}

}  // namespace

Entry makeEntry(const Value& object, std::string_view key, std::string_view content, TextArena& arena,
                std::string& scratch) {
  Entry e;
  e.ts = tsValue(object);
  scratch.clear();
  size_t next = 0;  // the first set name not yet passed
  for (const auto& [name, value] : object.asObject()) {
    while (next < kToolSetNames.size() && kToolSetNames[next] < name) e.splits[next++] = static_cast<uint32_t>(scratch.size());
    if (next < kToolSetNames.size() && kToolSetNames[next] == name) continue;  // replaced by the tool
    scratch.push_back(',');
    appendJSONText(scratch, name);
    scratch.push_back(':');
    // Decoded values hold only finite numbers, so encoding cannot fail.
    (void)appendJSON(scratch, value);
  }
  while (next < kToolSetNames.size()) e.splits[next++] = static_cast<uint32_t>(scratch.size());
  const Value* type = object.find("type");
  std::string typeText = type && type->kind() == Kind::Text ? type->asText() : stringValue(type);
  placeTexts(e, scratch, key, typeText, content, arena);
  return e;
}

Entry storeEntry(const LineEntry& line, std::string_view key, std::string_view content, TextArena& arena) {
  Entry e;
  e.ts = line.ts;
  e.splits = line.splits;
  placeTexts(e, line.members, key, line.type, content, arena);
  return e;
}

void appendEntryJSON(std::string& out, const Entry& e, int64_t runTimestamp) {
  const auto& s = e.splits;
  const std::string_view members = e.members();
  const std::string_view content = e.content();
  // Members passed through carry a leading comma; the set members are
  // written between the runs of them that they sort between.
  out.push_back('{');
  if (s[0] > 0) {
    out.append(members.substr(1, s[0] - 1));
    out.push_back(',');
  }
  out.append("\"content\":");
  appendJSONText(out, content);
  out.append(members.substr(s[0], s[1] - s[0]));
  out.append(",\"local_anchors\":");
  appendPackedAnchorsJSON(out, content, e.anchors);
  out.append(members.substr(s[1], s[2] - s[1]));
  out.append(",\"local_confidence\":");
  appendName(out, e.verdict->confidence);
  out.append(members.substr(s[2], s[3] - s[2]));
  out.append(",\"local_reasons\":[");
  appendName(out, e.verdict->reason);
  out.push_back(']');
  out.append(members.substr(s[3], s[4] - s[3]));
  out.append(",\"local_sanitized_ts\":");
  appendInteger(out, runTimestamp);
  out.append(members.substr(s[4], s[5] - s[4]));
  out.append(",\"local_status\":");
  appendName(out, e.verdict->status);
  out.append(members.substr(s[5]));
  out.push_back('}');
}

}  // namespace ks
