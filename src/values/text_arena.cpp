#include "values/text_arena.h"

#include <cstring>

namespace ks {

std::string_view textArena::store(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > kBlock / 4) {
    // A large text gets a block of its own, so the current block stays in use.
    auto own = std::make_unique<char[]>(text.size());
    std::memcpy(own.get(), text.data(), text.size());
    std::string_view view(own.get(), text.size());
    blocks_.insert(blocks_.end() - (blocks_.empty() ? 0 : 1), std::move(own));
    return view;
  }
  if (kBlock - used_ < text.size()) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  return std::string_view(at, text.size());
}

}  // namespace ks
