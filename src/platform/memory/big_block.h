// Large memory blocks for append-only storage.
#pragma once

#include <cstddef>
#include <memory>

namespace ks {

// Allocates `size` bytes (a multiple of 2 MiB) aligned to 2 MiB and, where the
// system supports it, asks for huge pages so that filling the block costs few
// page faults; a portable build (KS_PORTABLE) takes plain memory from
// operator new instead. Returns nullptr when memory is exhausted.
char* allocateBigBlock(size_t size);
void freeBigBlock(char* block, size_t size);

// Owns a block from allocateBigBlock.
struct BigBlockDeleter {
  size_t size = 0;
  void operator()(char* block) const { freeBigBlock(block, size); }
};
using BigBlockPtr = std::unique_ptr<char[], BigBlockDeleter>;

}  // namespace ks
