// Classifying each entry by its anchors and building the active set.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "anchors/classify.h"

#include "anchors/anchor_checks.h"
#include "anchors/searched_symbols.h"
#include "core/packed_anchors.h"
#include "platform/tree/file_exists.h"
#include "text/extract.h"

namespace ks {

namespace {

constexpr size_t kMaxFileAnchors = kMaxPackedFiles;

// The six outcomes, in the order in which their conditions are tried.
constexpr Verdict kPartialMissingFile{EntryStatus::needsReview, Confidence::medium, Reason::partialMissingFileAnchor};
constexpr Verdict kMissingFile{EntryStatus::staleCandidate, Confidence::low, Reason::missingFileAnchor};
constexpr Verdict kFileMatch{EntryStatus::active, Confidence::high, Reason::fileAnchorMatch};
constexpr Verdict kSymbolMatch{EntryStatus::active, Confidence::medium, Reason::symbolAnchorMatch};
constexpr Verdict kMissingSymbol{EntryStatus::needsReview, Confidence::low, Reason::missingSymbolAnchor};
constexpr Verdict kUnanchored{EntryStatus::active, Confidence::medium, Reason::unanchoredMemory};

// `files` is the number of file anchors, `existing` how many of them exist.
Verdict classify(size_t files, size_t existing, bool anySymbolFound, bool anySymbolMissing) {
  if (files > 0) {
    if (existing > 0 && existing < files) return kPartialMissingFile;
    if (existing == 0) return kMissingFile;
    return kFileMatch;
  }
  if (anySymbolFound) return kSymbolMatch;
  if (anySymbolMissing) return kMissingSymbol;
  return kUnanchored;
}

}  // namespace

bool AnchorChecks::fileAnchorExists(std::string_view relPath) {
  // The resolved path depends only on the anchor text, so answers are kept
  // per anchor text: a path named by many entries is resolved once. Texts
  // that resolve alike ("./src/a.py", "src//a.py") share one file check.
  const AnswerCache::Lookup known = fileCache_.lookup(relPath);
  if (known.answer) return *known.answer;
  std::string full = resolveAnchor(relPath);
  bool exists = false;
  if (!full.empty()) {
    const AnswerCache::Lookup checked = resolvedCache_.lookup(full);
    if (checked.answer) {
      exists = *checked.answer;
    } else {
      // Most anchors are found as resolved; only a miss lists folders.
      exists = files_.isFile(full) || variants_.anyIsFile(full);
      resolvedCache_.add(checked, full, exists);
    }
  }
  fileCache_.add(known, relPath, exists);
  return exists;
}

Result<EntryList> buildActiveEntries(Sanitizer& s, const EntryList& entries) {
  AnchorChecks checks(s.cfg.projectRoot);
  // The identifiers this loop will search are known before it runs: answered
  // together where rg allows, they are then read from the cache.
  if (!s.cfg.projectRoot.empty()) {
    if (Status answered = checks.answerSymbols(searchedSymbols(entries)); !answered) return fail(answered.error());
  }
  EntryList activeEntries;
  activeEntries.reserve(entries.size());
  const int64_t runTs = s.cfg.timestamp;
  // Reused from entry to entry: the anchors are views into the content.
  std::vector<std::string_view> files;
  std::vector<std::string_view> symbols;
  std::string packed;

  for (Entry* item : entries) {
    std::string_view content = item->content();
    findFileAnchors(content, kMaxFileAnchors, files);
    findSymbols(content, symbols);

    uint32_t existing = 0;
    size_t existingCount = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      if (checks.fileAnchorExists(files[i])) {
        existing |= uint32_t{1} << i;
        ++existingCount;
      }
    }

    // Identifiers are searched only for entries without file anchors, and
    // at most the first four of them.
    bool anySymbolFound = false;
    bool anySymbolMissing = false;
    if (files.empty()) {
      size_t limit = std::min(symbols.size(), kMaxSearchesPerEntry);
      for (size_t i = 0; i < limit; ++i) {
        Result<bool> found = checks.symbolExists(std::string(symbols[i]));
        if (!found) return fail(found.error());
        (*found ? anySymbolFound : anySymbolMissing) = true;
      }
    }

    const Verdict v = classify(files.size(), existingCount, anySymbolFound, anySymbolMissing);
    item->verdict = v;
    packAnchors(content, files, existing, symbols, packed);
    item->anchors = s.texts.store(packed).data();
    s.summary.increment(counterOf(v.status));

    if (v.status != EntryStatus::active) s.audit.addClassification(runTs, item->key(), v, content, item->anchors);
    if (v.status != EntryStatus::staleCandidate) activeEntries.push_back(item);
  }
  return activeEntries;
}

}  // namespace ks
