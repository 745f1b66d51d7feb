// Append-only storage for many texts that live as long as the run.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace ks {

// Copies texts into large blocks and hands out views that stay valid for the
// arena's lifetime: one allocation per block instead of one per text.
class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;
  ~TextArena();

  std::string_view store(std::string_view text);
  // Room for `size` bytes, contiguous and uninitialized.
  char* allocate(size_t size);

 private:
  static constexpr size_t kBlock = size_t{4} << 20;
  std::vector<char*> blocks_;                    // full-size blocks
  std::vector<std::unique_ptr<char[]>> large_;   // texts too large to share a block
  size_t used_ = kBlock;  // bytes used in the last block
};

}  // namespace ks
