/*
 * Copies short texts into fixed-size blocks and finds them again through a hash table whose slots
 * point into those blocks. insert probes from the text's hash to the first empty slot and, on a
 * miss, has keep copy the bytes before it fills that slot. Texts leave only all together, through
 * clear, so a probe can end at the first empty slot.
 */
#include "anchors/seen_texts.h"

#include <cstring>

namespace ks {

namespace {

constexpr size_t kFirstSlots = 1 << 12;

uint64_t mix(uint64_t h, uint64_t word) {
  h = (h ^ word) * 0x9e3779b97f4a7c15ULL;
  return h ^ (h >> 29);
}

}  // namespace

SeenTexts::SeenTexts(size_t blockBytes, size_t maxBlocks, size_t maxTexts)
    : blockBytes_(blockBytes), maxBlocks_(maxBlocks), maxTexts_(maxTexts), slots_(kFirstSlots) {}

uint32_t SeenTexts::hashOf(std::string_view text) {
  uint64_t h = text.size();
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    h = mix(h, word);
  }
  // Zero filling gives a short tail a fixed value; "a" and "a\0" still differ by the size that
  // seeds h.
  uint64_t tail = 0;
  if (i < text.size()) std::memcpy(&tail, text.data() + i, text.size() - i);
  h = mix(h, tail);
  return static_cast<uint32_t>(h >> 32);
}

bool SeenTexts::insert(std::string_view text) {
  if (text.empty() || text.size() > blockBytes_) return true;
  const uint32_t hash = hashOf(text);
  size_t mask = slots_.size() - 1;
  size_t at = hash & mask;
  for (; slots_[at].text != nullptr; at = (at + 1) & mask) {
    const Slot& s = slots_[at];
    if (s.hash == hash && s.size == text.size() && std::memcmp(s.text, text.data(), text.size()) == 0) return false;
  }
  const char* kept = count_ < maxTexts_ ? keep(text) : nullptr;
  if (kept == nullptr) {
    // Full: forget everything, then keep this one in the emptied set.
    clear();
    kept = keep(text);
    if (kept == nullptr) return true;
    // clear resets the table to kFirstSlots, so the mask and position found earlier no longer
    // hold.
    mask = slots_.size() - 1;
    for (at = hash & mask; slots_[at].text != nullptr; at = (at + 1) & mask) {
    }
  }
  slots_[at] = Slot{kept, hash, static_cast<uint32_t>(text.size())};
  // At least half the slots stay empty, so probes end: with 4,096 slots, the 2,049th text doubles
  // them.
  if (++count_ * 2 > slots_.size()) grow();
  return true;
}

// A copy of `text` in the blocks; nullptr when every block is full.
const char* SeenTexts::keep(std::string_view text) {
  if (blocks_.empty() || used_ + text.size() > blockBytes_) {
    if (blocks_.size() == maxBlocks_) return nullptr;
    blocks_.push_back(std::make_unique<char[]>(blockBytes_));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  return at;
}

void SeenTexts::clear() {
  blocks_.clear();
  used_ = 0;
  slots_.assign(kFirstSlots, Slot{});
  count_ = 0;
}

void SeenTexts::grow() {
  std::vector<Slot> bigger(slots_.size() * 2);
  const size_t mask = bigger.size() - 1;
  for (const Slot& s : slots_) {
    if (s.text == nullptr) continue;
    // The stored hash gives the new place without rereading the text.
    size_t at = s.hash & mask;
    while (bigger[at].text != nullptr) at = (at + 1) & mask;
    bigger[at] = s;
  }
  slots_.swap(bigger);
}

}  // namespace ks
