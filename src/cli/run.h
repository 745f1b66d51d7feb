// The run driver: the phases in their fixed order, then both output files.
#pragma once

#include "core/config.h"
#include "base/error.h"

namespace ks {

// Refuses an audit file that names another file of the run
// (cli/output_collision.h) before anything is read; then collects and
// deduplicates the entries, classifies them, appends the summary record, and
// writes the active file and the audit file. All reading is done before the
// first file is written; the first error ends the run.
Status run(Config cfg);

}  // namespace ks
