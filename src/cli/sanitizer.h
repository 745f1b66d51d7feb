// The run state: created by run(), lent by reference to each phase in turn.
#pragma once

#include <functional>
#include <string_view>
#include <string>
#include <unordered_map>
#include <vector>

#include "anchors/answer_cache.h"
#include "cli/config.h"
#include "output/audit.h"
#include "output/value.h"
#include "values/entry.h"
#include "platform/big_allocator.h"
#include "platform/error.h"
#include "platform/file_stamp.h"

namespace ks {

// Entries live in the run state's store for the whole run; every later list
// refers to them by pointer, so an entry is never copied.
using EntryList = bigVector<entry*>;

struct sanitizer {
  explicit sanitizer(config c) : cfg(std::move(c)) {}

  config cfg;
  counters summary;                 // the seven counters, all zero at start
  auditTrail audit;                 // audit records in order of creation
  std::unordered_map<std::string, bool> symbolCache;  // identifier -> found
  blockStore<entry> entryStore;     // owns every accepted entry
  textArena texts;                  // holds the texts of every entry
  answerCache fileCache;            // anchor text -> file check result
  answerCache resolvedCache;        // resolved path -> file check result
  InputWatch inputs;                // the knowledge files as they were read

  // Reads the archive and raw files, drops invalid lines and noise,
  // normalizes content, removes duplicates; returns the survivors oldest first.
  Result<EntryList> collectEntries();
  // Checks anchors, classifies and annotates each entry; returns all but the
  // stale ones, in input order.
  Result<EntryList> buildActiveEntries(const EntryList& entries);

  // Maps a relative anchor path to the cleaned path under the project root,
  // or "" when there is no root or the path is not strictly inside it.
  std::string resolveAnchor(std::string_view relPath) const;
  // Searches the project tree for `symbol` with rg, once per identifier per
  // run. Fails only when rg is found but cannot be launched.
  Result<bool> symbolExists(const std::string& symbol);
  // The file check of one anchor: inside the root and an existing
  // non-directory. Answers are kept per anchor text for the run.
  bool fileAnchorExists(std::string_view relPath);
};

}  // namespace ks
