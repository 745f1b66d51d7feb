// Reading the archive and raw files into the list of valid entries.
#include <string>
#include <string_view>
#include <vector>

#include "ingest/collect.h"

#include "ingest/dedupe.h"
#include "platform/tree/file_exists.h"
#include "platform/read/line_reader.h"
#include "text/normalize.h"
#include "core/entry.h"
#include "json/line_entry.h"

namespace ks {

namespace {

struct Source {
  std::string_view name;  // "archive" or "raw", as the audit records name it
  const std::string& path;
};

// Reads one source line by line, appending accepted entries to `valid` and
// counting and auditing invalid lines and noise.
Status readSource(Sanitizer& s, const Source& src, EntryList& valid) {
  Result<LineReader> reader = LineReader::open(src.path);
  if (!reader) return fail(Error::wrap("open " + src.path, reader.error()));

  const int64_t ts = s.cfg.timestamp;
  int64_t lineNo = 0;
  LineEntry decoded;  // the line being handled; reused so its buffers stay allocated
  std::string content;  // its normalized content, reused likewise
  std::string scratch;  // for the dedupe hashes
  std::optional<Error> readError;
  for (;;) {
    Result<std::optional<std::string_view>> line = reader->next();
    if (!line) {
      readError = line.error();
      break;
    }
    if (!*line) break;
    ++lineNo;
    std::string_view text = **line;
    if (text.empty()) continue;

    DecodeOutcome outcome = decodeLineEntry(text, decoded);
    if (outcome == DecodeOutcome::failure) {
      s.summary.increment(Counter::invalidJson);
      s.audit.addInvalidLine(ts, src.name, lineNo);
      continue;
    }
    // The literal null is an entry without members: it has no key text.
    if (outcome == DecodeOutcome::noEntry) continue;

    const std::string& key = decoded.key;
    if (key.empty()) continue;
    normalizeTextInto(decoded.content, content);
    if (content.empty()) continue;
    if (isNoisy(content)) {
      s.summary.increment(Counter::filteredNoise);
      s.audit.addNoise(ts, key, src.name);
      continue;
    }
    Entry& stored = s.entryStore.push_back(storeEntry(decoded, key, content, s.texts));
    hashDedupeKeys(stored, scratch);
    valid.push_back(&stored);
  }

  // What was read, so that an output replacing this file can tell whether
  // another process has added to it since.
  if (!readError) {
    Result<InputSnapshot> snapshot = reader->snapshot(src.path);
    if (!snapshot) {
      readError = Error::wrap("stat", snapshot.error());
    } else {
      s.inputs.add(std::move(*snapshot));
    }
  }
  Status closed = reader->close();
  if (readError) {
    if (!closed) {
      return fail(Error::wrap("scan " + src.path, *readError, " (close: " + closed.error().message() + ")"));
    }
    return fail(Error::wrap("scan " + src.path, *readError));
  }
  if (!closed) return fail(Error::wrap("close " + src.path, closed.error()));
  return {};
}

}  // namespace

Result<EntryList> collectEntries(Sanitizer& s) {
  // A configured file that is missing, a directory or unreadable by stat is
  // passed over silently: a new project has no store yet.
  // Such a file is still watched: one created during the run by another
  // process must not be overwritten by an output at the same path.
  std::vector<Source> sources;
  if (!s.cfg.archiveFile.empty()) {
    if (fileExists(s.cfg.archiveFile)) {
      sources.push_back({"archive", s.cfg.archiveFile});
    } else {
      s.inputs.add(snapshotOfMissing(s.cfg.archiveFile));
    }
  }
  if (fileExists(s.cfg.knowledgeFile)) {
    sources.push_back({"raw", s.cfg.knowledgeFile});
  } else {
    s.inputs.add(snapshotOfMissing(s.cfg.knowledgeFile));
  }

  EntryList valid;
  // Room for 131,072 entries from the start, so that the list lives on huge
  // pages instead of faulting in small pages while it is short.
  valid.reserve(BigAllocator<Entry*>::kBig / sizeof(Entry*));
  for (const Source& src : sources) {
    if (Status st = readSource(s, src, valid); !st) return fail(st.error());
  }
  return dedupeEntries(s, std::move(valid));
}

}  // namespace ks
