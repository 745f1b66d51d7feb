// The compact form in which an accepted entry lives for the rest of a run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "json/value.h"
#include "json/line_entry.h"
#include "platform/text_arena.h"

namespace ks {

// The outcome of classifying an entry: a status, a confidence and one reason.
struct Classification {
  std::string_view status;
  std::string_view confidence;
  std::string_view reason;
};

// Every member of the decoded line except "content" and the five "local_"
// members is kept already encoded, so the entry costs about its line's size
// and writing it needs no sort. The members the tool sets are held apart and
// merged in at their sorted places when the row is written. The entry's four
// texts lie back to back in the run's arena, so it holds one pointer and four
// sizes for them.
struct Entry {
  const char* texts = nullptr;  // members, key, type and content, in that order
  uint32_t membersSize = 0;
  uint32_t keySize = 0;
  uint32_t typeSize = 0;
  uint32_t contentSize = 0;
  // splits[i]: offset in members() of the first member sorting after the
  // i-th name the tool sets ("content", then the five "local_" names).
  std::array<uint32_t, 6> splits{};
  int64_t ts = 0;  // time-stamp value of the line's "ts"
  // Hashes of the two duplicate-detection texts (lower-cased key; type and
  // canonical content), taken while the entry's texts are fresh in cache.
  uint64_t keyHash = 0;
  uint64_t contentHash = 0;

  // Set by Classification: its outcome, and the anchors record packed as
  // positions in content() (see core/packed_anchors.h).
  const Classification* verdict = nullptr;
  const char* anchors = nullptr;

  // Members passed through, each as `,"name":value`, in byte order of names.
  std::string_view members() const { return {texts, membersSize}; }
  std::string_view key() const { return {texts + membersSize, keySize}; }  // text form of "key", never empty
  std::string_view type() const { return {texts + membersSize + keySize, typeSize}; }  // text form of "type"
  std::string_view content() const {  // the normalized content, never empty
    return {texts + membersSize + keySize + typeSize, contentSize};
  }
};

// Builds an entry from a decoded object, with `key` and the normalized
// `content` as already computed by the caller; its texts are stored in
// `arena`. `scratch` is a buffer reused between calls.
Entry makeEntry(const Value& object, std::string_view key, std::string_view content, TextArena& arena,
                std::string& scratch);

// The same entry from a line decoded by decodeLineEntry: its members, splits,
// type and ts are copied as they are, with `key` and the normalized `content`.
Entry storeEntry(const LineEntry& line, std::string_view key, std::string_view content, TextArena& arena);

// Appends the active-file row of a classified entry: its members, "content"
// and the five "local_" members, in byte order of names.
void appendEntryJSON(std::string& out, const Entry& e, int64_t runTimestamp);

}  // namespace ks
