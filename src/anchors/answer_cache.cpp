#include "anchors/answer_cache.h"

#include <cstring>
#include <limits>
#include <utility>

#include "text/text_hash.h"

namespace ks {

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

std::optional<bool> AnswerCache::find(std::string_view text) const {
  if (slots_.empty()) return std::nullopt;
  const Slot s = slots_[indexOf(text, hashText(text))];
  if (s.record == 0) return std::nullopt;
  return records_[s.record - 1].answer;
}

void AnswerCache::add(std::string_view text, bool answer) {
  // Record numbers are 32 bits wide; past that many texts, answers are no
  // longer kept and are simply asked again.
  if (records_.size() >= std::numeric_limits<uint32_t>::max() - 1) return;
  // At most half full, so that probes stay short.
  if ((records_.size() + 1) * 2 > slots_.size()) grow();
  const uint64_t hash = hashText(text);
  Slot& s = slots_[indexOf(text, hash)];
  if (s.record != 0) return;
  records_.push_back(Record{hash, keep(text), static_cast<uint32_t>(text.size()), answer});
  s = Slot{static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(records_.size())};
}

const char* AnswerCache::keep(std::string_view text) {
  constexpr size_t kChunk = 64 << 10;
  char* at;
  if (text.size() > kChunk / 4) {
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
    size_t i = hash & mask;
    while (slots_[i].record != 0) i = (i + 1) & mask;
    slots_[i] = Slot{static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(k + 1)};
  }
}

}  // namespace ks
