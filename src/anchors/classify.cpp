// Classifying each entry by its anchors and building the active set.
#include <string>
#include <string_view>
#include <vector>

#include "anchors/classify.h"

#include "anchors/file_anchors.h"
#include "anchors/search/searched_symbols.h"
#include "anchors/search/symbol_search.h"
#include "core/packed_anchors.h"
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

Result<EntryList> buildActiveEntries(Sanitizer& s, const EntryList& entries) {
  FileAnchors fileAnchors(s.cfg.projectRoot);
  SymbolSearch symbolSearch(s.cfg.projectRoot);
  // The identifiers this loop will search are known before it runs: answered
  // together where rg allows, they are then read from the cache.
  if (!s.cfg.projectRoot.empty()) {
    if (Status answered = symbolSearch.answerSymbols(searchedSymbols(entries)); !answered) {
      return fail(answered.error());
    }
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
      if (fileAnchors.fileAnchorExists(files[i])) {
        existing |= uint32_t{1} << i;
        ++existingCount;
      }
    }

    // Identifiers only without file anchors, at most the first four.
    bool anySymbolFound = false;
    bool anySymbolMissing = false;
    for (std::string_view symbol : searchedSymbolsOf(files, symbols)) {
      Result<bool> found = symbolSearch.symbolExists(std::string(symbol));
      if (!found) return fail(found.error());
      (*found ? anySymbolFound : anySymbolMissing) = true;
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
