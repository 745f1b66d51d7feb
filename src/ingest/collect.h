// Reading the archive and raw files into the list of entries to classify.
#pragma once

#include "base/error.h"
#include "core/sanitizer.h"

namespace ks {

// Reads the archive file (when configured) and then the raw file line by
// line, drops invalid lines and noise (counted and audited), normalizes every
// content and removes duplicates by key and then by content, keeping the
// newest. Returns the survivors oldest first. Errors: "open %s: %w",
// "scan %s: %w", "close %s: %w".
Result<EntryList> collectEntries(Sanitizer& s);

}  // namespace ks
