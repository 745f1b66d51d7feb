/*
 * Copies texts into storage the arena owns, small ones packed end to end in shared blocks, and
 * returns views without a closing NUL.
 */
#include "platform/text_arena.h"

#include <cstring>
#include <new>

#include "platform/big_block.h"

namespace ks {

textArena::~textArena() {
  for (char* b : blocks_) freeBigBlock(b, kBlock);
}

std::string_view textArena::store(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > kBlock / 4) {
    // A large text gets storage of its own, so the current block stays in use.
    auto own = std::make_unique_for_overwrite<char[]>(text.size());
    std::memcpy(own.get(), text.data(), text.size());
    large_.push_back(std::move(own));
    return std::string_view(large_.back().get(), text.size());
  }
  // A text never spans blocks: the old block's tail, shorter than this text and so under a quarter
  // block, is left unused.
  if (kBlock - used_ < text.size()) {
    char* block = allocateBigBlock(kBlock);
    if (!block) throw std::bad_alloc();
    blocks_.push_back(block);
    used_ = 0;
  }
  char* at = blocks_.back() + used_;
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  return std::string_view(at, text.size());
}

}  // namespace ks
