#include "anchors/case_variants.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "platform/tree/file_exists.h"
#include "text/unicode.h"

namespace ks {

std::string rootPrefix(const std::string& root) {
  if (root == "/") return "/";
  if (root.empty() || root == ".") return "";
  return root + "/";
}

CaseVariants::CaseVariants(std::string projectRoot) : root_(std::move(projectRoot)), prefix_(rootPrefix(root_)) {}

bool CaseVariants::anyIsFile(std::string_view full) {
  if (root_.empty() || !full.starts_with(prefix_)) return false;
  const std::string_view below = full.substr(prefix_.size());

  // The components to match, each lower-cased once.
  size_t count = 0;
  for (size_t start = 0;;) {
    const size_t slash = below.find('/', start);
    const std::string_view component =
        below.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (component.empty()) return false;  // a resolved path has no empty component
    if (lowered_.size() <= count) lowered_.emplace_back();
    lowerTextInto(component, lowered_[count]);
    ++count;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }

  // Depth first over the folders whose names match so far, without
  // recursion. A folder reached twice at the same depth (through a link, or
  // two spellings that name one folder on a case-folding file system) is
  // walked once: what lies below it does not depend on the way there, and
  // links could otherwise multiply the ways without end.
  struct Step {
    std::string prefix;  // the folder's path followed by "/" ("" for the working directory)
    size_t depth;        // the component its names are matched against
  };
  std::vector<Step> pending;
  pending.push_back(Step{prefix_, 0});
  std::unordered_set<uint64_t> walked;
  while (!pending.empty()) {
    Step step = std::move(pending.back());
    pending.pop_back();
    const uint32_t at = folderAt(step.prefix);
    if (at == kNoFolder) continue;
    if (!walked.insert(uint64_t{at} * count + step.depth).second) continue;
    const Folder& folder = *folders_[at];
    if (!folder.readable) continue;
    const std::string& want = lowered_[step.depth];
    const bool last = step.depth + 1 == count;
    auto it = std::lower_bound(folder.names.begin(), folder.names.end(), want,
                               [&folder](const Folder::Name& n, std::string_view w) { return folder.lowerOf(n) < w; });
    for (; it != folder.names.end() && folder.lowerOf(*it) == want; ++it) {
      if (last) {
        if (it->kind == ListedKind::nonDirectory) return true;
        if (it->kind == ListedKind::unknown && fileExists(step.prefix + std::string(folder.nameOf(*it)))) return true;
      } else if (it->kind != ListedKind::nonDirectory) {
        std::string next = step.prefix;
        next.append(folder.nameOf(*it));
        next.push_back('/');
        pending.push_back(Step{std::move(next), step.depth + 1});
      }
    }
  }
  return false;
}

uint32_t CaseVariants::folderAt(const std::string& path) {
  auto [known, fresh] = byPath_.try_emplace(path, kNoFolder);
  if (!fresh) return known->second;
  FolderReader reader(path.empty() ? std::string(".") : path);
  if (!reader.isOpen()) return kNoFolder;
  const std::optional<FileIdentity> id = reader.id();
  if (id) {
    if (auto same = byId_.find(*id); same != byId_.end()) return known->second = same->second;
  }
  folders_.push_back(std::make_unique<Folder>(readFolder(reader)));
  const auto at = static_cast<uint32_t>(folders_.size() - 1);
  if (id) byId_.emplace(*id, at);
  return known->second = at;
}

CaseVariants::Folder CaseVariants::readFolder(FolderReader& reader) {
  Folder folder;
  const bool complete = reader.readNames([this, &folder](std::string_view name, ListedKind kind) {
    lowerTextInto(name, lowerName_);
    folder.names.push_back(Folder::Name{static_cast<uint32_t>(folder.text.size()), static_cast<uint32_t>(name.size()),
                                        static_cast<uint32_t>(lowerName_.size()), kind});
    folder.text.append(name);
    folder.text.append(lowerName_);
  });
  if (!complete) return Folder{};
  std::sort(folder.names.begin(), folder.names.end(),
            [&folder](const Folder::Name& a, const Folder::Name& b) { return folder.lowerOf(a) < folder.lowerOf(b); });
  folder.readable = true;
  return folder;
}

}  // namespace ks
