// Duplicate removal: by lower-cased key, then by type and canonical content.
#pragma once

#include "core/sanitizer.h"

namespace ks {

// Sets the entry's two dedupe hashes; called once for each accepted entry.
// `scratch` is working storage reused between calls.
void hashDedupeKeys(Entry& e, std::string& scratch);

// Visits `valid` newest first, drops every entry whose lower-cased key or
// whose (lower-cased type, canonical content) pair was already kept, counting
// and auditing each drop; returns the survivors oldest first. Both sorts are
// stable, so ties keep reading order.
EntryList dedupeEntries(Sanitizer& s, EntryList valid);

}  // namespace ks
