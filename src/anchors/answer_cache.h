// Yes/no answers kept per text for the run, such as the file check of an
// anchor: an open-addressing table that compares texts only when their
// hashes meet.
#pragma once

#include <cstdint>
#include <memory>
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

  // The same in two steps that hash and probe once: a lookup gives the answer
  // kept, if any, and where an answer would go; add(lookup, ...) keeps one
  // there, as long as nothing was added in between.
  //
  //   AnswerCache::Lookup at = cache.lookup(path);
  //   if (at.answer) return *at.answer;
  //   bool answer = check(path);
  //   cache.add(at, path, answer);
  struct Lookup {
    uint64_t hash = 0;
    size_t slot = 0;
    std::optional<bool> answer;
  };
  Lookup lookup(std::string_view text) const;
  void add(const Lookup& at, std::string_view text, bool answer);
  size_t size() const { return records_.size(); }

 private:
  // The table holds 8-byte slots, so that a probe usually stays within the
  // processor's cache even with tens of thousands of texts: the upper half
  // of the text's hash and the number of its record. Records are appended
  // in order of arrival and their texts copied into chunks that never move,
  // so growing the table moves no text.
  struct Slot {
    uint32_t tag = 0;     // hash >> 32
    uint32_t record = 0;  // 1 + index in records_; 0: empty
  };
  struct Record {
    uint64_t hash;
    const char* text;
    uint32_t size;
    bool answer;
  };
  std::string_view textOf(const Record& r) const { return {r.text, r.size}; }
  // A copy of `text` that lives as long as the cache.
  const char* keep(std::string_view text);
  // The slot holding `text`, or the empty slot where it would go.
  size_t indexOf(std::string_view text, uint64_t hash) const;
  void grow();

  std::vector<Slot> slots_;
  std::vector<Record> records_;
  std::vector<std::unique_ptr<char[]>> chunks_;  // the last one is being filled
  std::vector<std::unique_ptr<char[]>> large_;   // texts too long to share a chunk
  size_t chunkUsed_ = 0;                         // bytes used in the last chunk
};

}  // namespace ks
