#include "anchors/answer_cache.h"

#include <utility>

#include "text/text_hash.h"

namespace ks {

size_t AnswerCache::indexOf(std::string_view text, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.used || (s.hash == hash && textOf(s) == text)) return i;
  }
}

std::optional<bool> AnswerCache::find(std::string_view text) const {
  if (slots_.empty()) return std::nullopt;
  const Slot& s = slots_[indexOf(text, hashText(text))];
  if (!s.used) return std::nullopt;
  return s.answer;
}

void AnswerCache::add(std::string_view text, bool answer) {
  // At most half full, so that probes stay short.
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const uint64_t hash = hashText(text);
  Slot& s = slots_[indexOf(text, hash)];
  if (s.used) return;
  s = Slot{hash, texts_.size(), static_cast<uint32_t>(text.size()), true, answer};
  texts_.append(text);
  ++count_;
}

void AnswerCache::grow() {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.empty() ? 64 : slots_.size() * 2));
  const size_t mask = slots_.size() - 1;
  for (Slot& s : old) {
    if (!s.used) continue;
    size_t i = s.hash & mask;
    while (slots_[i].used) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

}  // namespace ks
