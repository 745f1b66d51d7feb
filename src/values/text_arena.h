// Append-only storage for the texts of all entries of a run.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace ks {

// Copies texts into large blocks and hands out views that stay valid for the
// arena's lifetime: one allocation per block instead of one per text.
class textArena {
 public:
  std::string_view store(std::string_view text);

 private:
  static constexpr size_t kBlock = 4 << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = kBlock;  // bytes used in the last block
};

}  // namespace ks
