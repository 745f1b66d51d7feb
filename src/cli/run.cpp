/*
 * Passes one Sanitizer through the phases, so the entries, audit records and counters they gather
 * are at hand for the writers at the end.
 */
#include "cli/run.h"

#include "anchors/classify.h"
#include "cli/output_collision.h"
#include "core/sanitizer.h"
#include "ingest/collect.h"
#include "output/active_row.h"
#include "output/jsonl_writer.h"
#include "platform/write/run_lock.h"

namespace ks {

Status run(Config cfg) {
  if (Status apart = checkOutputCollisions(cfg); !apart) return apart;
  // Another run on the same files goes first; this one reads only after it.
  const LockedPath files[] = {
      {cfg.archiveFile, false}, {cfg.knowledgeFile, false}, {cfg.activeFile, true}, {cfg.auditFile, true}};
  // Held in a local until run returns, so the turn spans the reading and both writes.
  Result<RunLock> turn = RunLock::acquire(files, kRunLockPatience);
  if (!turn) return fail(turn.error());
  // cfg is moved from here on; later steps must use s.cfg.
  Sanitizer s(std::move(cfg));
  Result<EntryList> entries = collectEntries(s);
  if (!entries) return fail(entries.error());
  Result<EntryList> active = buildActiveEntries(s, *entries);
  if (!active) return fail(active.error());
  // Added once classification has settled the counters and before the audit file is written, which
  // makes it the last record.
  s.audit.addSummary(s.cfg.timestamp, s.summary);
  const int64_t runTs = s.cfg.timestamp;
  Status written = writeJSONLines(s.cfg.activeFile, active->size(), [&](std::string& out, size_t i) -> Status {
    appendEntryJSON(out, *(*active)[i], runTs);
    return {};
  }, &s.inputs);
  if (!written) return written;
  return writeJSONLines(s.cfg.auditFile, s.audit.size(), [&](std::string& out, size_t i) -> Status {
    out.append(s.audit.line(i));
    return {};
  }, &s.inputs);
}

}  // namespace ks
