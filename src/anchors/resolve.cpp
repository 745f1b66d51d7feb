// Mapping a file anchor to its path under the project root, on text alone.
#include <string>
#include <string_view>

#include "anchors/anchor_checks.h"
#include "platform/os/path_clean.h"

namespace ks {

std::string AnchorChecks::resolveAnchor(std::string_view relPath) const {
  const std::string& root = projectRoot_;
  if (root.empty()) return "";
  if (root == "/") {
    // Every path lies under the file-system root.
    std::string joined = "/";
    joined.append(relPath);
    std::string cleaned = cleanPath(joined);
    return cleaned == "/" ? "" : cleaned;
  }
  if (root == ".") {
    // The working directory as root: a cleaned relative path is inside unless
    // it climbs out of it.
    std::string joined = "./";
    joined.append(relPath);
    std::string cleaned = cleanPath(joined);
    if (cleaned == "." || cleaned == ".." || cleaned.starts_with("../")) return "";
    return cleaned;
  }
  std::string full = root;
  full.push_back('/');
  full.append(relPath);
  std::string cleaned = cleanPath(full);
  if (cleaned == root) return "";
  if (cleaned.size() > root.size() && cleaned.compare(0, root.size(), root) == 0 && cleaned[root.size()] == '/')
    return cleaned;
  return "";
}

}  // namespace ks
