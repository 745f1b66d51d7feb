// The run state: created by run(), lent by reference to each phase in turn
// (ingest/collect.h, anchors/classify.h). The caches of the anchor checks
// belong to that phase (anchors/file_anchors.h, anchors/search/symbol_search.h).
#pragma once

#include <string_view>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/audit.h"
#include "json/value.h"
#include "core/entry.h"
#include "platform/memory/big_allocator.h"
#include "base/error.h"
#include "platform/read/input_snapshot.h"

namespace ks {

// Entries live in the run state's store for the whole run; every later list
// refers to them by pointer, so an entry is never copied.
using EntryList = BigVector<Entry*>;

struct Sanitizer {
  explicit Sanitizer(Config c) : cfg(std::move(c)) {}

  Config cfg;
  Counters summary;                 // the seven counters, all zero at start
  AuditTrail audit;                 // audit records in order of creation
  BlockStore<Entry> entryStore;     // owns every accepted entry
  TextArena texts;                  // holds the texts of every entry
  InputWatch inputs;                // the knowledge files as they were read

};

}  // namespace ks
