// The compact form in which an accepted entry lives for the rest of a run.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/verdict.h"
#include "json/line_entry.h"
#include "json/tool_set.h"
#include "platform/memory/text_arena.h"

namespace ks {

// Every member of the decoded line except the ones the tool sets is kept
// already encoded, so the entry costs about its line's size and writing it
// needs no sort. The members the tool sets are merged in at their sorted
// places when the row is written (output/active_row.h). The entry's four
// texts lie back to back in the run's arena, so it holds one pointer and four
// sizes for them.
struct Entry {
  const char* texts = nullptr;  // members, key, type and content, in that order
  uint32_t membersSize = 0;
  uint32_t keySize = 0;
  uint32_t typeSize = 0;
  uint32_t contentSize = 0;
  ToolSetSplits splits{};  // where each tool-set name falls in members()
  int64_t ts = 0;          // time-stamp value of the line's "ts"
  // Hashes of the two duplicate-detection texts (lower-cased key; type and
  // canonical content), taken while the entry's texts are fresh in cache.
  uint64_t keyHash = 0;
  uint64_t contentHash = 0;

  // Set by classification: its outcome, and the anchors record packed as
  // positions in content() (see core/packed_anchors.h).
  Verdict verdict{};
  const char* anchors = nullptr;

  // Members passed through, each as `,"name":value`, in byte order of names.
  std::string_view members() const { return {texts, membersSize}; }
  std::string_view key() const { return {texts + membersSize, keySize}; }  // text form of "key", never empty
  std::string_view type() const { return {texts + membersSize + keySize, typeSize}; }  // text form of "type"
  std::string_view content() const {  // the normalized content, never empty
    return {texts + membersSize + keySize + typeSize, contentSize};
  }
};

// The entry of a line decoded by decodeLineEntry: its members, splits, type
// and ts are copied as they are, with `key` and the normalized `content`;
// its texts are stored in `arena`.
Entry storeEntry(const LineEntry& line, std::string_view key, std::string_view content, TextArena& arena);

}  // namespace ks
