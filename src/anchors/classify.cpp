// Classifying each entry by its anchors and building the active set.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "cli/sanitizer.h"
#include "output/json_encode.h"
#include "platform/file_exists.h"
#include "text/extract.h"

namespace ks {

namespace {

constexpr size_t kMaxFileAnchors = 8;
constexpr size_t kMaxSearchesPerEntry = 4;

// The six outcomes, in the order in which their conditions are tried.
constexpr classification kPartialMissingFile{"needs_review", "medium", "partial_missing_file_anchor"};
constexpr classification kMissingFile{"stale_candidate", "low", "missing_file_anchor"};
constexpr classification kFileMatch{"active", "high", "file_anchor_match"};
constexpr classification kSymbolMatch{"active", "medium", "symbol_anchor_match"};
constexpr classification kMissingSymbol{"needs_review", "low", "missing_symbol_anchor"};
constexpr classification kUnanchored{"active", "medium", "unanchored_memory"};

const classification* classify(const localAnchors& a, bool anySymbolFound, bool anySymbolMissing) {
  if (!a.Files.empty()) {
    if (!a.ExistingFiles.empty() && !a.MissingFiles.empty()) return &kPartialMissingFile;
    if (a.ExistingFiles.empty()) return &kMissingFile;
    return &kFileMatch;
  }
  if (anySymbolFound) return &kSymbolMatch;
  if (anySymbolMissing) return &kMissingSymbol;
  return &kUnanchored;
}

}  // namespace

bool sanitizer::fileAnchorExists(std::string_view relPath) {
  // The resolved path depends only on the anchor text, so answers are kept
  // per anchor text: a path named by many entries is resolved and stat'ed once.
  auto it = fileCache.find(relPath);
  if (it != fileCache.end()) return it->second;
  std::string full = resolveAnchor(relPath);
  bool exists = !full.empty() && fileExists(full);
  fileCache.emplace(std::string(relPath), exists);
  return exists;
}

Result<EntryList> sanitizer::buildActiveEntries(const EntryList& entries) {
  EntryList activeEntries;
  activeEntries.reserve(entries.size());
  const int64_t runTs = cfg.timestamp;
  std::string encoded;

  for (entry* item : entries) {
    std::string_view content = item->content;
    auto anchors = std::make_shared<localAnchors>();
    anchors->Files = extractFileAnchors(content, kMaxFileAnchors);
    anchors->Symbols = extractSymbols(content);

    for (const std::string& rel : anchors->Files)
      (fileAnchorExists(rel) ? anchors->ExistingFiles : anchors->MissingFiles).push_back(rel);

    // Identifiers are searched only for entries without file anchors, and
    // at most the first four of them.
    bool anySymbolFound = false;
    bool anySymbolMissing = false;
    if (anchors->Files.empty()) {
      size_t limit = std::min(anchors->Symbols.size(), kMaxSearchesPerEntry);
      for (size_t i = 0; i < limit; ++i) {
        Result<bool> found = symbolExists(anchors->Symbols[i]);
        if (!found) return fail(found.error());
        (*found ? anySymbolFound : anySymbolMissing) = true;
      }
    }

    const classification& c = *classify(*anchors, anySymbolFound, anySymbolMissing);
    item->verdict = &c;
    encoded.clear();
    appendAnchorsJSON(encoded, *anchors);
    item->anchorsJSON = texts.store(encoded);
    summary.increment(c.status);

    if (c.status == "stale_candidate" || c.status == "needs_review") {
      std::string_view action = c.status == "stale_candidate" ? "drop_stale_candidate" : "flag_needs_review";
      audit.push_back(classificationRecord(runTs, action, item->key, c.status, c.confidence,
                                           Value::TextList{std::string(c.reason)}, anchors));
      if (c.status == "stale_candidate") continue;
    }
    activeEntries.push_back(item);
  }
  return activeEntries;
}

}  // namespace ks
