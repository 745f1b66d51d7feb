// The file check of an anchor: mapping it to its path under the project root,
// on text alone, then asking the file system, with the answers kept per
// anchor text and per resolved path.
#include "anchors/file_anchors.h"

#include <string>
#include <string_view>

#include "platform/os/path_clean.h"

namespace ks {

std::string FileAnchors::pathUnderRoot(std::string_view relPath) const {
  if (projectRoot_.empty()) return "";
  if (prefix_.empty()) {
    // The working directory as root: a cleaned relative path is inside unless
    // it climbs out of it.
    std::string joined = "./";
    joined.append(relPath);
    std::string cleaned = cleanPath(joined);
    if (cleaned == "." || cleaned == ".." || cleaned.starts_with("../")) return "";
    return cleaned;
  }
  // Any other root, "/" included: inside when the cleaned path goes on past
  // the prefix (the root itself is not inside).
  std::string joined = prefix_;
  joined.append(relPath);
  std::string cleaned = cleanPath(joined);
  if (cleaned.size() > prefix_.size() && cleaned.starts_with(prefix_)) return cleaned;
  return "";
}

bool FileAnchors::fileAnchorExists(std::string_view relPath) {
  // The resolved path depends only on the anchor text, so answers are kept
  // per anchor text: a path named by many entries is resolved once. Texts
  // that resolve alike ("./src/a.py", "src//a.py") share one file check.
  const AnswerCache::Lookup known = fileCache_.lookup(relPath);
  if (known.answer) return *known.answer;
  std::string full = pathUnderRoot(relPath);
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

}  // namespace ks
