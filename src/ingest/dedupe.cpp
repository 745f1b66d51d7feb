#include "ingest/dedupe.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ingest/run_sort.h"
#include "text/letter_hash.h"
#include "text/normalize.h"
#include "text/text_hash.h"
#include "text/unicode.h"

namespace ks {

namespace {

// The hash of lowerText(text). Most keys and types are lower-case ASCII
// already, having no capital and no byte outside ASCII: those are hashed as
// they stand, without building a lower-cased copy.
uint64_t lowerTextHash(std::string_view text) {
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) return hashText(lowerText(text));
  }
  return hashText(text);
}

struct Timed {
  int64_t ts;
  Entry* e;
};

std::string lowerKey(const Entry& e) { return lowerText(e.key()); }

std::string contentKey(const Entry& e) {
  std::string k = lowerText(e.type());
  k.push_back('|');
  k += canonicalText(e.content());
  return k;
}

// The set of entries kept in one pass, indexed by a derived text (lower-cased
// key or content key) in an open-addressing table. A slot holds the kept
// entry's position in the pass's list and 32 more bits of its hash; the texts
// are derived again only for the rare entries whose hashes meet, so the index
// stays small however long the contents are. (Positions are 32-bit: a run
// holds far fewer than four billion entries, each costing about 100 bytes.)
class KeptIndex {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  static constexpr size_t kTooManyMeetings = static_cast<size_t>(-2);
  using derive = std::string (*)(const Entry&);
  // `meetingLimit`: how many times hashes may meet for texts that differ
  // before keepOrFind gives up with kTooManyMeetings.
  KeptIndex(derive fn, uint64_t Entry::*hash, size_t expected, size_t meetingLimit)
      : derive_(fn), hash_(hash), meetingsLeft_(meetingLimit) {
    size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.resize(capacity);
  }

  // Starts loading the slot where the search for `e` begins, so that it is
  // in cache when keepOrFind reaches `e` a few entries later.
  void prefetch(const Entry* e) const { __builtin_prefetch(&slots_[(e->*hash_) & (slots_.size() - 1)]); }

  // The position in `list` of a kept entry whose text equals that of the
  // entry at `position`; when there is none, keeps that entry and returns
  // kNone.
  size_t keepOrFind(size_t position, const BigVector<Timed>& list) {
    const Entry* e = list[position].e;
    const uint64_t hash = e->*hash_;
    const auto check = static_cast<uint32_t>(hash >> 32);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.position == 0) {
        s = Slot{static_cast<uint32_t>(position + 1), check};
        return kNone;
      }
      if (s.check != check) continue;
      const Entry* other = list[s.position - 1].e;
      if (other->*hash_ != hash) continue;
      if (derive_(*other) == derive_(*e)) return s.position - 1;
      if (meetingsLeft_-- == 0) return kTooManyMeetings;
    }
  }

 private:
  struct Slot {
    uint32_t position = 0;  // 1 + position in the list; 0 for an empty slot
    uint32_t check = 0;     // high half of the hash
  };
  derive derive_;
  uint64_t Entry::*hash_;
  size_t meetingsLeft_;
  BigVector<Slot> slots_;
};

// One dedupe pass: keeps the first entry of `list` for each derived text and
// drops the others from it, in place, counting each drop under `counter` and
// auditing it (AuditTrail::addDuplicate), naming the entry kept in its place. Returns
// false, and changes nothing, when hashes meet for different texts more than
// `meetingLimit` times. Working in place, the pass needs no second list.
bool keepFirstOfEach(Sanitizer& s, BigVector<Timed>& list, KeptIndex::derive derive, uint64_t Entry::*hash,
                     Counter counter, size_t meetingLimit) {
  struct Drop {
    size_t position;
    const Entry* dropped;
    const Entry* kept;  // kept in its place
  };
  std::vector<Drop> drops;
  KeptIndex index(derive, hash, list.size(), meetingLimit);
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i + kAhead < list.size()) index.prefetch(list[i + kAhead].e);
    const size_t first = index.keepOrFind(i, list);
    if (first == KeptIndex::kTooManyMeetings) return false;
    if (first != KeptIndex::kNone) drops.push_back({i, list[i].e, list[first].e});
  }
  size_t w = 0;
  size_t d = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (d < drops.size() && drops[d].position == i) {
      ++d;
      continue;
    }
    list[w++] = list[i];
  }
  list.resize(w);
  for (const Drop& drop : drops) {
    s.summary.increment(counter);
    s.audit.addDuplicate(s.cfg.timestamp, counter, drop.dropped->key(), drop.kept->key());
  }
  return true;
}

}  // namespace

void hashDedupeKeys(Entry& e, std::string& scratch) {
  // The content key's hash needs no canonical text: that text is
  // the letters and digits of the normalized content, in runs joined by
  // spaces, so hashing those letters and digits as a multiset gives equal
  // hashes to equal content keys. Texts that differ only in the order or the
  // grouping of their letters meet too; they are told apart by their texts,
  // and the content pass falls back to hashes of the canonical texts when
  // that happens often.
  e.keyHash = lowerTextHash(e.key());
  e.contentHash = hashLettersAndDigits(normalizedAgain(e.content(), scratch), lowerTextHash(e.type()));
}

EntryList dedupeEntries(Sanitizer& s, EntryList valid) {
  BigVector<Timed> order;
  order.reserve(valid.size());
  for (Entry* e : valid) order.push_back({e->ts, e});
  valid = EntryList();
  sortRuns(order, [](const Timed& a, const Timed& b) { return a.ts > b.ts; });

  // Key hashes are hashes of the whole lower-cased key: they meet for
  // different keys only by chance, so that pass needs no limit.
  constexpr size_t kNoLimit = static_cast<size_t>(-1);
  keepFirstOfEach(s, order, lowerKey, &Entry::keyHash, Counter::duplicateKey, kNoLimit);
  // Many contents with the same letters in other orders (a crafted store)
  // would make their hashes meet again and again: past a limit, the pass
  // starts over with hashes of the whole canonical texts.
  if (!keepFirstOfEach(s, order, contentKey, &Entry::contentHash, Counter::duplicateContent,
                       64 + order.size() / 16)) {
    std::string canonical;
    for (const Timed& t : order) {
      canonicalTextInto(t.e->content(), canonical);
      t.e->contentHash = hashText(canonical, lowerTextHash(t.e->type()));
    }
    keepFirstOfEach(s, order, contentKey, &Entry::contentHash, Counter::duplicateContent, kNoLimit);
  }

  sortRuns(order, [](const Timed& a, const Timed& b) { return a.ts < b.ts; });
  EntryList result;
  result.reserve(order.size());
  for (const Timed& t : order) result.push_back(t.e);
  return result;
}

}  // namespace ks
