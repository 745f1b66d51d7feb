// Which identifiers classification searches: the one rule, applied both by
// classification itself and ahead of it, to answer them together.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "core/sanitizer.h"

namespace ks {

// Identifiers are searched only for entries without file anchors, and at
// most the first four of them.
constexpr size_t kMaxSearchesPerEntry = 4;

// The identifiers searched for one entry, given its file anchors and its
// identifiers as findFileAnchors and findSymbols (text/extract.h) list them:
// none when it has a file anchor, else the first kMaxSearchesPerEntry of
// `symbols`. Whether there is a file anchor does not depend on the limit of
// findFileAnchors (any limit above zero), nor on any check. A view of
// `symbols`.
std::span<const std::string_view> searchedSymbolsOf(std::span<const std::string_view> fileAnchors,
                                                    std::span<const std::string_view> symbols);

// The identifiers buildActiveEntries will search, distinct, in the order of
// their first search: searchedSymbolsOf each entry in turn. Views into the
// entries' contents.
std::vector<std::string_view> searchedSymbols(const EntryList& entries);

}  // namespace ks
