// Memory for the run's large arrays on huge pages where the system has them.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/memory/big_block.h"

namespace ks {

// An allocator for std::vector that takes requests of 1 MiB and more from
// allocateBigBlock (rounded up to 2 MiB), so that filling a large array costs
// a page fault per 2 MiB instead of one per 4 KiB. Smaller requests go to
// operator new.
template <class T>
struct BigAllocator {
  using value_type = T;
  static constexpr size_t kBig = size_t{1} << 20;
  static constexpr size_t kUnit = size_t{2} << 20;

  BigAllocator() = default;
  template <class U>
  BigAllocator(const BigAllocator<U>&) noexcept {}

  static size_t rounded(size_t bytes) { return (bytes + kUnit - 1) / kUnit * kUnit; }

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = n * sizeof(T);
    if (bytes < kBig) return static_cast<T*>(::operator new(bytes, std::align_val_t{alignof(T)}));
    void* p = allocateBigBlock(rounded(bytes));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }

  void deallocate(T* p, size_t n) noexcept {
    const size_t bytes = n * sizeof(T);
    if (bytes < kBig) {
      ::operator delete(p, std::align_val_t{alignof(T)});
      return;
    }
    freeBigBlock(reinterpret_cast<char*>(p), rounded(bytes));
  }

  template <class U>
  bool operator==(const BigAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using BigVector = std::vector<T, BigAllocator<T>>;

// Append-only storage whose elements never move: blocks of 2 MiB from
// allocateBigBlock, filled in order. For trivially destructible types only.
template <class T>
class BlockStore {
  static_assert(std::is_trivially_destructible_v<T>);
  static constexpr size_t kBlockBytes = size_t{2} << 20;
  static constexpr size_t kPerBlock = kBlockBytes / sizeof(T);

 public:
  BlockStore() = default;
  BlockStore(const BlockStore&) = delete;
  BlockStore& operator=(const BlockStore&) = delete;
  ~BlockStore() {
    for (char* b : blocks_) freeBigBlock(b, kBlockBytes);
  }

  // Stores `value` and returns where it lives for the store's lifetime.
  T& push_back(T value) {
    if (used_ == kPerBlock || blocks_.empty()) {
      char* block = allocateBigBlock(kBlockBytes);
      if (!block) throw std::bad_alloc();
      blocks_.push_back(block);
      used_ = 0;
    }
    T* at = reinterpret_cast<T*>(blocks_.back()) + used_++;
    return *::new (at) T(std::move(value));
  }

  size_t size() const { return blocks_.empty() ? 0 : (blocks_.size() - 1) * kPerBlock + used_; }

 private:
  std::vector<char*> blocks_;
  size_t used_ = 0;
};

}  // namespace ks
