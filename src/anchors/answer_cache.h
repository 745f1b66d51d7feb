// Yes/no answers kept per text for the run, such as the file check of an
// anchor: an open-addressing table that compares texts only when their
// hashes meet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

class AnswerCache {
 public:
  // The answer kept for `text`, if any.
  std::optional<bool> find(std::string_view text) const;
  // Keeps `answer` for `text`; a text answered already keeps its first answer.
  void add(std::string_view text, bool answer);
  size_t size() const { return count_; }

 private:
  // A slot names its text by position in `texts_`, so that slots stay small
  // and growing the table moves no text.
  struct Slot {
    uint64_t hash = 0;
    uint64_t offset = 0;
    uint32_t size = 0;
    bool used = false;
    bool answer = false;
  };
  std::string_view textOf(const Slot& s) const { return std::string_view(texts_).substr(s.offset, s.size); }
  size_t indexOf(std::string_view text, uint64_t hash) const;
  void grow();

  std::vector<Slot> slots_;
  std::string texts_;
  size_t count_ = 0;
};

}  // namespace ks
