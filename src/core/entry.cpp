/*
 * Packs an accepted entry's texts into one arena block, which must outlive the entry.
 */
#include "core/entry.h"

#include <cstring>

namespace ks {

Entry storeEntry(const LineEntry& line, std::string_view key, std::string_view content, TextArena& arena) {
  Entry e;
  e.ts = line.ts;
  e.splits = line.splits;
  // This order must match the accessors in Entry, which find each text by adding up the sizes
  // before it.
  const std::string_view parts[] = {line.members, key, line.type, content};
  e.membersSize = static_cast<uint32_t>(line.members.size());
  e.keySize = static_cast<uint32_t>(key.size());
  e.typeSize = static_cast<uint32_t>(line.type.size());
  e.contentSize = static_cast<uint32_t>(content.size());
  // The four texts back to back, in one piece of the arena.
  char* at = arena.allocate(e.membersSize + e.keySize + e.typeSize + e.contentSize);
  e.texts = at;
  for (std::string_view part : parts) {
    // An empty view may hold a null pointer, which memcpy does not accept even for zero bytes.
    if (part.empty()) continue;
    std::memcpy(at, part.data(), part.size());
    at += part.size();
  }
  return e;
}

}  // namespace ks
