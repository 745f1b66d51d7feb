/*
 * Hands out zero-filled memory straight from the system, aligned to 2 MiB so that huge pages can
 * back it where supported.
 */
#include "platform/big_block.h"

#include <sys/mman.h>

#include <cstdint>

namespace ks {

namespace {
constexpr size_t kAlign = size_t{2} << 20;
}

char* allocateBigBlock(size_t size) {
  // Map one alignment more than needed, then trim to an aligned range.
  size_t mapped = size + kAlign;
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<uintptr_t>(p);
  // Rounds up to the next multiple of kAlign, or keeps an aligned start: 0x201000 gives 0x400000.
  uintptr_t aligned = (start + kAlign - 1) & ~(kAlign - 1);
  if (aligned > start) ::munmap(p, aligned - start);
  uintptr_t end = start + mapped;
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<char*>(aligned);
}

// `size` must be the one given to allocateBigBlock, since the block does not record it.
void freeBigBlock(char* block, size_t size) {
  if (block) ::munmap(block, size);
}

}  // namespace ks
