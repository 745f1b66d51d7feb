#include "platform/memory/text_arena.h"

#include <cstring>
#include <new>

#include "platform/memory/big_block.h"

namespace ks {

TextArena::~TextArena() {
  for (char* b : blocks_) freeBigBlock(b, kBlock);
}

std::string_view TextArena::store(std::string_view text) {
  if (text.empty()) return {};
  char* at = allocate(text.size());
  std::memcpy(at, text.data(), text.size());
  return std::string_view(at, text.size());
}

char* TextArena::allocate(size_t size) {
  if (size > kBlock / 4) {
    // A large text gets storage of its own, so the current block stays in use.
    large_.push_back(std::make_unique_for_overwrite<char[]>(size));
    return large_.back().get();
  }
  if (blocks_.empty() || kBlock - used_ < size) {  // the first call may ask for 0 bytes
    char* block = allocateBigBlock(kBlock);
    if (!block) throw std::bad_alloc();
    blocks_.push_back(block);
    used_ = 0;
  }
  char* at = blocks_.back() + used_;
  used_ += size;
  return at;
}

}  // namespace ks
