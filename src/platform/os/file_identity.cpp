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

// Symbolic links followed at most, as the kernel's own limit on Linux.
constexpr int kMaxLinks = 40;

std::string workingDirectory() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return "";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

// The target of the symbolic link at `path`, or nothing when `path` is not a
// link that can be read.
std::optional<std::string> linkTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n <= 0) return std::nullopt;
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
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
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    std::optional<std::string> target = linkTarget(at);
    if (!target || target->empty()) break;
    if ((*target)[0] == '/') {
      at = std::move(*target);
    } else {
      const size_t slash = at.rfind('/');
      at = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + *target;
    }
  }
  const size_t slash = at.rfind('/');
  if (slash == std::string::npos) return cleanPath(at);
  const std::string name = at.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return cleanPath(at);
  const std::string folder = slash == 0 ? "/" : at.substr(0, slash);
  Result<std::string> real = resolveLinks(folder);
  return cleanPath((real ? *real : folder) + "/" + name);
}

std::optional<CreationPlace> creationPlaceOf(const std::string& path) {
  const std::string at = creationPath(path);
  const size_t slash = at.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  CreationPlace place;
  place.name = at.substr(slash + 1);
  if (place.name.empty() || place.name == "." || place.name == "..") return std::nullopt;
  place.folderPath = slash == 0 ? "/" : at.substr(0, slash);
  Descriptor folder(openFolder(place.folderPath));
  struct stat st;
  if (!folder || ::fstat(folder.get(), &st) != 0) return std::nullopt;
  place.folder = FileIdentity{st.st_dev, st.st_ino, false};
  return place;
}

}  // namespace ks
