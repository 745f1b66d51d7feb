#include "ingest/dedupe.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "text/normalize.h"
#include "text/unicode.h"
#include "values/string_value.h"

namespace ks {

namespace {

struct timed {
  int64_t ts;
  Value* entry;
};

std::string keyText(const Value& entry) { return stringValue(entry.find("key")); }

std::string contentKey(const Value& entry) {
  std::string k = lowerText(stringValue(entry.find("type")));
  k.push_back('|');
  k += canonicalText(stringValue(entry.find("content")));
  return k;
}

}  // namespace

EntryList dedupeEntries(sanitizer& s, EntryList valid) {
  const int64_t runTs = s.cfg.timestamp;
  std::vector<timed> order;
  order.reserve(valid.size());
  for (Value* e : valid) order.push_back({tsValue(*e), e});
  std::stable_sort(order.begin(), order.end(), [](const timed& a, const timed& b) { return a.ts > b.ts; });

  std::vector<timed> deduped;
  deduped.reserve(order.size());
  {
    std::unordered_map<std::string, Value*> keyIndex;
    keyIndex.reserve(order.size());
    for (const timed& t : order) {
      auto [it, inserted] = keyIndex.try_emplace(lowerText(keyText(*t.entry)), t.entry);
      if (inserted) {
        deduped.push_back(t);
        continue;
      }
      s.summary.increment("duplicate_key");
      s.audit.push_back(dedupeRecord(runTs, "dedupe_key", keyText(*t.entry), keyText(*it->second), "duplicate_key"));
    }
  }

  std::vector<timed> finalEntries;
  finalEntries.reserve(deduped.size());
  {
    std::unordered_map<std::string, Value*> contentIndex;
    contentIndex.reserve(deduped.size());
    for (const timed& t : deduped) {
      auto [it, inserted] = contentIndex.try_emplace(contentKey(*t.entry), t.entry);
      if (inserted) {
        finalEntries.push_back(t);
        continue;
      }
      s.summary.increment("duplicate_content");
      s.audit.push_back(
          dedupeRecord(runTs, "dedupe_content", keyText(*t.entry), keyText(*it->second), "duplicate_content"));
    }
  }

  std::stable_sort(finalEntries.begin(), finalEntries.end(),
                   [](const timed& a, const timed& b) { return a.ts < b.ts; });
  EntryList result;
  result.reserve(finalEntries.size());
  for (const timed& t : finalEntries) result.push_back(t.entry);
  return result;
}

}  // namespace ks
