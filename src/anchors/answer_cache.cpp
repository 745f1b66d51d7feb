/*
 * Remembers a yes/no answer per text in a linear-probing hash table. A lookup hashes the text and
 * walks the slots from the hash's low bits to a match or an empty slot; an add then appends a
 * record and points that slot at it. Slots hold record numbers, so growth rebuilds them from the
 * stored hashes.
 */
#include "anchors/answer_cache.h"

#include <cstring>
#include <limits>
#include <utility>

#include "text/text_hash.h"

namespace ks {

// Needs a slot count that is a power of two, for the mask, and at least one empty slot, or the
// search for an absent text would never end.
size_t AnswerCache::indexOf(std::string_view text, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  const auto tag = static_cast<uint32_t>(hash >> 32);
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot s = slots_[i];
    if (s.record == 0) return i;
    if (s.tag == tag) {
      const Record& r = records_[s.record - 1];
      if (r.hash == hash && textOf(r) == text) return i;
    }
  }
}

AnswerCache::Lookup AnswerCache::lookup(std::string_view text) const {
  Lookup at;
  at.hash = hashText(text);
  if (slots_.empty()) return at;
  at.slot = indexOf(text, at.hash);
  if (const Slot s = slots_[at.slot]; s.record != 0) at.answer = records_[s.record - 1].answer;
  return at;
}

std::optional<bool> AnswerCache::find(std::string_view text) const { return lookup(text).answer; }

void AnswerCache::add(std::string_view text, bool answer) {
  const Lookup at = lookup(text);
  if (!at.answer) add(at, text, answer);
}

void AnswerCache::add(const Lookup& at, std::string_view text, bool answer) {
  // Record numbers are 32 bits wide; past that many texts, answers are no
  // longer kept and are simply asked again.
  if (records_.size() >= std::numeric_limits<uint32_t>::max() - 1) return;
  size_t slot = at.slot;
  // At most half full, so that probes stay short; growing moves the slots.
  if ((records_.size() + 1) * 2 > slots_.size()) {
    // With 64 slots, the 33rd text gives 66 > 64 and doubles the table, so the slot from the
    // lookup no longer holds.
    grow();
    slot = indexOf(text, at.hash);
  }
  Slot& s = slots_[slot];
  if (s.record != 0) return;
  records_.push_back(Record{at.hash, keep(text), static_cast<uint32_t>(text.size()), answer});
  s = Slot{static_cast<uint32_t>(at.hash >> 32), static_cast<uint32_t>(records_.size())};
}

const char* AnswerCache::keep(std::string_view text) {
  constexpr size_t kChunk = 64 << 10;
  char* at;
  if (text.size() > kChunk / 4) {
    // A text over 16384 bytes gets its own block, which leaves the current chunk's free tail
    // usable.
    large_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    at = large_.back().get();
  } else {
    if (chunks_.empty() || kChunk - chunkUsed_ < text.size()) {
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunk));
      chunkUsed_ = 0;
    }
    at = chunks_.back().get() + chunkUsed_;
    chunkUsed_ += text.size();
  }
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return at;
}

void AnswerCache::grow() {
  slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, Slot{});
  const size_t mask = slots_.size() - 1;
  for (size_t k = 0; k < records_.size(); ++k) {
    const uint64_t hash = records_[k].hash;
    // Re-entering a record takes just an empty slot, so no text is compared.
    size_t i = hash & mask;
    while (slots_[i].record != 0) i = (i + 1) & mask;
    slots_[i] = Slot{static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(k + 1)};
  }
}

}  // namespace ks
