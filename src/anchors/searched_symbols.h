// The identifiers that classification searches, known before it runs.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/sanitizer.h"

namespace ks {

// Identifiers are searched only for entries without file anchors, and at
// most the first four of them.
constexpr size_t kMaxSearchesPerEntry = 4;

// The identifiers buildActiveEntries will search, distinct, in the order of
// their first search: the first kMaxSearchesPerEntry identifiers of every
// entry without file anchors. Whether an entry has file anchors depends on
// its content alone, not on any check. Views into the entries' contents.
std::vector<std::string_view> searchedSymbols(const EntryList& entries);

}  // namespace ks
