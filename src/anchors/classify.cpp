// Classifying each entry by its anchors and building the active set.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "cli/sanitizer.h"
#include "platform/file_exists.h"
#include "text/extract.h"
#include "text/patterns.h"
#include "values/string_value.h"

namespace ks {

namespace {

constexpr size_t kMaxFileAnchors = 8;
constexpr size_t kMaxSearchesPerEntry = 4;

struct classification {
  std::string_view status;
  std::string_view confidence;
  std::string_view reason;
};

classification classify(const localAnchors& a, bool anySymbolFound, bool anySymbolMissing) {
  if (!a.Files.empty()) {
    if (!a.ExistingFiles.empty() && !a.MissingFiles.empty())
      return {"needs_review", "medium", "partial_missing_file_anchor"};
    if (a.ExistingFiles.empty()) return {"stale_candidate", "low", "missing_file_anchor"};
    return {"active", "high", "file_anchor_match"};
  }
  if (anySymbolFound) return {"active", "medium", "symbol_anchor_match"};
  if (anySymbolMissing) return {"needs_review", "low", "missing_symbol_anchor"};
  return {"active", "medium", "unanchored_memory"};
}

}  // namespace

Result<EntryList> sanitizer::buildActiveEntries(const EntryList& entries) {
  EntryList activeEntries;
  activeEntries.reserve(entries.size());
  const int64_t runTs = cfg.timestamp;

  for (Value* item : entries) {
    std::string content = stringValue(item->find("content"));
    auto anchors = std::make_shared<localAnchors>();
    anchors->Files = extractUnique(*pathRE, content, kMaxFileAnchors);
    anchors->Symbols = extractSymbols(content);

    for (const std::string& rel : anchors->Files) {
      std::string full = resolveAnchor(rel);
      if (!full.empty() && fileExists(full))
        anchors->ExistingFiles.push_back(rel);
      else
        anchors->MissingFiles.push_back(rel);
    }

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

    classification c = classify(*anchors, anySymbolFound, anySymbolMissing);
    Value::TextList reasons{std::string(c.reason)};
    Value::Anchors shared = std::move(anchors);
    item->set("local_sanitized_ts", Value(runTs));
    item->set("local_confidence", Value(c.confidence));
    item->set("local_status", Value(c.status));
    item->set("local_reasons", Value(reasons));
    item->set("local_anchors", Value(shared));
    summary.increment(c.status);

    if (c.status == "stale_candidate" || c.status == "needs_review") {
      std::string_view action = c.status == "stale_candidate" ? "drop_stale_candidate" : "flag_needs_review";
      audit.push_back(classificationRecord(runTs, action, stringValue(item->find("key")), c.status, c.confidence,
                                           reasons, shared));
      if (c.status == "stale_candidate") continue;
    }
    activeEntries.push_back(item);
  }
  return activeEntries;
}

}  // namespace ks
