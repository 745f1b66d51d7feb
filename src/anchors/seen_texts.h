// A set of short texts that forgets everything once it holds too much: for
// work that may be repeated but is better done once per distinct text (the
// same word printed thousands of times over a tree).
//
//   SeenTexts seen;
//   seen.insert("rows");  // true: new
//   seen.insert("rows");  // false: seen before (unless forgotten meanwhile)
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace ks {

class SeenTexts {
 public:
  // Texts are copied into blocks of `blockBytes`; once `maxBlocks` are
  // full, or `maxTexts` are kept, the set starts again empty. A text longer
  // than a block is never kept (insert always says new). Memory: at most
  // the blocks and 64 bytes a text.
  explicit SeenTexts(size_t blockBytes = 1 << 20, size_t maxBlocks = 4, size_t maxTexts = 1 << 17);

  // True when `text` was not in the set; it is then added.
  bool insert(std::string_view text);

 private:
  struct Slot {
    const char* text = nullptr;  // nullptr: empty slot
    uint32_t hash = 0;
    uint32_t size = 0;
  };
  static uint32_t hashOf(std::string_view text);
  const char* keep(std::string_view text);
  void clear();
  void grow();

  size_t blockBytes_;
  size_t maxBlocks_;
  size_t maxTexts_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;  // bytes used in the last block
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace ks
