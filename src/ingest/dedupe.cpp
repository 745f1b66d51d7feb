#include "ingest/dedupe.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text/normalize.h"
#include "text/unicode.h"

namespace ks {

namespace {

struct timed {
  int64_t ts;
  entry* e;
};

std::string lowerKey(const entry& e) { return lowerText(e.key); }

std::string contentKey(const entry& e) {
  std::string k = lowerText(e.type);
  k.push_back('|');
  k += canonicalText(e.content);
  return k;
}

// The set of entries kept in one pass, indexed by a derived text (lower-cased
// key or content key) in an open-addressing table. Only the text's hash is
// stored per entry; the texts are derived again for the rare entries whose
// hashes meet, so the index stays small however long the contents are.
class keptIndex {
 public:
  using derive = std::string (*)(const entry&);
  keptIndex(derive fn, size_t entry::*hash, size_t expected) : derive_(fn), hash_(hash) {
    size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.resize(capacity);
  }

  // The kept entry whose text equals that of `e`; nullptr after keeping `e`
  // when there is none.
  entry* keepOrFind(entry* e) {
    const size_t hash = e->*hash_;
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      slot& s = slots_[i];
      if (!s.e) {
        s = slot{e, hash};
        return nullptr;
      }
      if (s.hash == hash && derive_(*s.e) == derive_(*e)) return s.e;
    }
  }

 private:
  struct slot {
    entry* e = nullptr;
    size_t hash = 0;
  };
  derive derive_;
  size_t entry::*hash_;
  std::vector<slot> slots_;
};

// One dedupe pass: keeps the first entry of `in` for each derived text and
// drops the others, counting each drop under `counter` and auditing it with
// `action`, naming the entry kept in its place.
std::vector<timed> keepFirstOfEach(sanitizer& s, const std::vector<timed>& in, keptIndex::derive derive,
                                   size_t entry::*hash, std::string_view counter, std::string_view action) {
  std::vector<timed> kept;
  kept.reserve(in.size());
  keptIndex index(derive, hash, in.size());
  for (const timed& t : in) {
    const entry* first = index.keepOrFind(t.e);
    if (!first) {
      kept.push_back(t);
      continue;
    }
    s.summary.increment(counter);
    s.audit.push_back(dedupeRecord(s.cfg.timestamp, action, t.e->key, first->key, counter));
  }
  return kept;
}

}  // namespace

void hashDedupeKeys(entry& e) {
  e.keyHash = std::hash<std::string_view>{}(lowerKey(e));
  e.contentHash = std::hash<std::string_view>{}(contentKey(e));
}

EntryList dedupeEntries(sanitizer& s, EntryList valid) {
  std::vector<timed> order;
  order.reserve(valid.size());
  for (entry* e : valid) order.push_back({e->ts, e});
  valid = EntryList();
  std::stable_sort(order.begin(), order.end(), [](const timed& a, const timed& b) { return a.ts > b.ts; });

  std::vector<timed> deduped = keepFirstOfEach(s, order, lowerKey, &entry::keyHash, "duplicate_key", "dedupe_key");
  order = std::vector<timed>();
  std::vector<timed> finalEntries =
      keepFirstOfEach(s, deduped, contentKey, &entry::contentHash, "duplicate_content", "dedupe_content");

  std::stable_sort(finalEntries.begin(), finalEntries.end(),
                   [](const timed& a, const timed& b) { return a.ts < b.ts; });
  EntryList result;
  result.reserve(finalEntries.size());
  for (const timed& t : finalEntries) result.push_back(t.e);
  return result;
}

}  // namespace ks
