#include "platform/memory/big_block.h"

#if defined(KS_PORTABLE)
#include <new>
#else
#include <sys/mman.h>

#include <cstdint>
#endif

namespace ks {

#if defined(KS_PORTABLE)

// Plain memory from operator new: no alignment beyond the usual, no huge
// pages.
char* allocateBigBlock(size_t size) { return static_cast<char*>(::operator new(size, std::nothrow)); }

void freeBigBlock(char* block, size_t) { ::operator delete(block); }

#else

namespace {
constexpr size_t kAlign = size_t{2} << 20;
}

char* allocateBigBlock(size_t size) {
  // Map one alignment more than needed, then trim to an aligned range.
  size_t mapped = size + kAlign;
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<uintptr_t>(p);
  uintptr_t aligned = (start + kAlign - 1) & ~(kAlign - 1);
  if (aligned > start) ::munmap(p, aligned - start);
  uintptr_t end = start + mapped;
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<char*>(aligned);
}

void freeBigBlock(char* block, size_t size) {
  if (block) ::munmap(block, size);
}

#endif

}  // namespace ks
