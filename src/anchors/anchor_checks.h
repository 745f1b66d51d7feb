// The two anchor checks against the project root, with the answers they keep
// for the run: the file check of a path named in a content, and the search
// for an identifier with rg.
//
// Example: with the root "proj", fileAnchorExists("src/app.py") is true when
// proj/src/app.py, or another spelling such as proj/Src/App.py, exists and is
// not a directory; "../x.py" and "/etc/passwd" never are. symbolExists("load_config") launches rg once; asking again
// answers from the cache.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "anchors/answer_cache.h"
#include "anchors/case_variants.h"
#include "base/error.h"
#include "platform/tree/file_checks.h"

namespace ks {

class AnchorChecks {
 public:
  // `projectRoot` as configured (links resolved); empty: no root, so every
  // anchor counts as missing.
  explicit AnchorChecks(std::string projectRoot) : projectRoot_(std::move(projectRoot)), variants_(projectRoot_) {}

  // Maps a relative anchor path to the cleaned path under the project root,
  // or "" when there is no root or the path is not strictly inside it.
  std::string resolveAnchor(std::string_view relPath) const;
  // The file check of one anchor: inside the root and an existing
  // non-directory, under the resolved path itself or, when that is missing,
  // under a path that differs from it only in the letter case of the names
  // below the root (anchors are lower-cased; the tree need not be). Answers
  // are kept per anchor text for the run.
  bool fileAnchorExists(std::string_view relPath);
  // Searches the project tree for `symbol` with rg, once per identifier per
  // run. Fails only when rg is found but cannot be launched ("run rg for
  // symbol %q: %w").
  Result<bool> symbolExists(const std::string& symbol);
  // Answers `symbols` (distinct) ahead of symbolExists, together, when the
  // rg on PATH is a proven ripgrep and nothing forbids it
  // (anchors/combined_search.cpp): fills symbolCache with the answers that
  // its one-identifier searches would give, and leaves out what it cannot
  // decide, which symbolExists then searches alone. Fails only as
  // symbolExists does, for a search of one identifier that cannot start.
  Status answerSymbols(const std::vector<std::string_view>& symbols);

  // Identifier -> found, for every identifier answered so far.
  const std::unordered_map<std::string, bool>& symbolCache() const { return symbolCache_; }

 private:
  std::string projectRoot_;
  std::unordered_map<std::string, bool> symbolCache_;
  AnswerCache fileCache_;      // anchor text -> file check result
  AnswerCache resolvedCache_;  // resolved path -> file check result
  FileChecks files_;           // the file checks themselves, from directory listings where possible
  CaseVariants variants_;      // paths missing as resolved, looked up again without letter case
};

}  // namespace ks
