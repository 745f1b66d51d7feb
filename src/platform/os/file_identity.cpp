#include "platform/os/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/os/descriptor.h"
#include "platform/os/folder.h"
#include "platform/os/path_clean.h"
#include "platform/os/resolve_links.h"

namespace ks {

namespace {

std::string workingDirectory() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return "";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

}  // namespace

std::optional<FileIdentity> identityOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, S_ISREG(st.st_mode)};
}

std::string creationPath(const std::string& path) {
  std::string at = path;
  if (at.empty() || at[0] != '/') {
    // Without a working directory both sides of a comparison stay relative
    // to the same one.
    const std::string cwd = workingDirectory();
    if (!cwd.empty()) at = cwd + "/" + at;
  }
  // The folder part stays as written until its links are resolved: "link/.."
  // is the folder above the link's target, not the folder holding the link.
  for (int links = 0;;) {
    std::optional<std::string> target = readLinkTarget(at);
    if (!target || target->empty() || ++links > kMaxLinks) break;
    if ((*target)[0] == '/') {
      at = std::move(*target);
    } else {
      const size_t slash = at.rfind('/');
      at = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + *target;
    }
  }
  const FolderAndName split = splitFolderAndName(at);
  if (split.name.empty() || split.name == "." || split.name == "..") return cleanPath(at);
  const std::string folder(split.folder);
  Result<std::string> real = resolveLinks(folder);
  return cleanPath((real ? *real : folder) + "/" + std::string(split.name));
}

std::optional<CreationPlace> creationPlaceOf(const std::string& path) {
  const std::string at = creationPath(path);
  // A path without "/" is left relative to a working directory not known.
  if (at.find('/') == std::string::npos) return std::nullopt;
  const FolderAndName split = splitFolderAndName(at);
  CreationPlace place;
  place.name = split.name;
  if (place.name.empty() || place.name == "." || place.name == "..") return std::nullopt;
  place.folderPath = split.folder;
  Descriptor folder(openFolder(place.folderPath));
  struct stat st;
  if (!folder || ::fstat(folder.get(), &st) != 0) return std::nullopt;
  place.folder = FileIdentity{st.st_dev, st.st_ino, false};
  return place;
}

}  // namespace ks
