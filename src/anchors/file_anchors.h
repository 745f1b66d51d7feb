// The file check of the paths named in contents, against the project root,
// with the answers it keeps for the run.
//
// Example: with the root "proj", fileAnchorExists("src/app.py") is true when
// proj/src/app.py, or another spelling such as proj/Src/App.py, exists and is
// not a directory; "../x.py" never is.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "anchors/answer_cache.h"
#include "anchors/case_variants.h"
#include "platform/tree/file_checks.h"

namespace ks {

class FileAnchors {
 public:
  // `projectRoot` as configured (links resolved); empty: no root, so every
  // anchor counts as missing.
  explicit FileAnchors(std::string projectRoot)
      : projectRoot_(std::move(projectRoot)), prefix_(rootPrefix(projectRoot_)), variants_(projectRoot_) {}

  // Maps a relative anchor path to the cleaned path under the project root,
  // or "" when there is no root or the path is not strictly inside it.
  std::string pathUnderRoot(std::string_view relPath) const;
  // The file check of one anchor: inside the root and an existing
  // non-directory, under the resolved path itself or, when that is missing,
  // under a path that differs from it only in the letter case of the names
  // below the root (anchors are lower-cased; the tree need not be). Answers
  // are kept per anchor text for the run.
  bool fileAnchorExists(std::string_view relPath);

 private:
  std::string projectRoot_;
  std::string prefix_;         // rootPrefix(projectRoot_)
  AnswerCache fileCache_;      // anchor text -> file check result
  AnswerCache resolvedCache_;  // resolved path -> file check result
  FileChecks files_;           // the file checks themselves, from directory listings where possible
  CaseVariants variants_;      // paths missing as resolved, looked up again without letter case
};

}  // namespace ks
