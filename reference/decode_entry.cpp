#include "reference/decode_entry.h"

#include "json/json_encode.h"
#include "json/json_number.h"
#include "json/string_value.h"
#include "json/tool_set.h"

namespace ks {

DecodeOutcome decodeEntry(std::string_view line, Value& entry) {
  const char* p = line.data();
  const char* end = p + line.size();
  DecodeOutcome outcome = openTopLevel(p, end);
  if (outcome == DecodeOutcome::entry) {
    // The object starts at the brace that openTopLevel stepped past.
    p = decodeJSONContainer(p - 1, end, 0, entry);
    if (p == nullptr || skipJSONSpace(p, end) != end) outcome = DecodeOutcome::failure;
  }
  if (outcome != DecodeOutcome::entry) entry = Value();
  return outcome;
}

int64_t tsValue(const Value& entry) {
  const Value* ts = entry.find("ts");
  return ts != nullptr && ts->kind() == Kind::Number ? timestampOf(ts->asNumber()) : 0;
}

Entry makeEntry(const Value& object, std::string_view key, std::string_view content, TextArena& arena) {
  LineEntry line;
  line.ts = tsValue(object);
  size_t next = 0;  // the first tool-set name not yet passed
  for (const auto& [name, value] : object.asObject()) {
    while (next < kToolSetCount && kToolSetNames[next] < name) {
      line.splits[next++] = static_cast<uint32_t>(line.members.size());
    }
    if (toolSetMember(name)) continue;  // set by the tool
    line.members.push_back(',');
    appendJSONText(line.members, name);
    line.members.push_back(':');
    // Decoded values hold only finite numbers, so encoding cannot fail.
    (void)appendJSON(line.members, value);
  }
  while (next < kToolSetCount) line.splits[next++] = static_cast<uint32_t>(line.members.size());
  const Value* type = object.find("type");
  line.type = type && type->kind() == Kind::Text ? type->asText() : stringValue(type);
  return storeEntry(line, key, content, arena);
}

}  // namespace ks
