// Classifying each entry by its anchors and building the active set.
#pragma once

#include "base/error.h"
#include "core/sanitizer.h"

namespace ks {

// For each entry in order: finds its file anchors and identifiers, checks
// them against the project root, classifies the entry (status, confidence,
// one reason), counts it and audits the stale and flagged ones. Returns every
// entry that is not stale, in input order. Fails only when rg cannot be
// launched; that error is returned unchanged.
Result<EntryList> buildActiveEntries(Sanitizer& s, const EntryList& entries);

}  // namespace ks
