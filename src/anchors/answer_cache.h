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

class answerCache {
 public:
  // The answer kept for `text`, if any.
  std::optional<bool> find(std::string_view text) const;
  // Keeps `answer` for `text`; a text answered already keeps its first answer.
  void add(std::string_view text, bool answer);
  size_t size() const { return count_; }

 private:
  struct slot {
    uint64_t hash = 0;
    std::string text;
    bool used = false;
    bool answer = false;
  };
  size_t indexOf(std::string_view text, uint64_t hash) const;
  void grow();

  std::vector<slot> slots_;
  size_t count_ = 0;
};

}  // namespace ks
