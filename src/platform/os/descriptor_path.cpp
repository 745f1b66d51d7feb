/*
 * Follows a path link by link until it meets a process's descriptor folder. Each step splits off
 * the last name, opens the folder before it and asks whose it is. Only when it is no descriptor
 * folder is the name read as a link, whose target becomes the next path. Resolving everything at
 * once would go through the descriptor entry to the file behind it and lose the number.
 */
#include "platform/os/descriptor_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/descriptor.h"
#include "platform/os/file_identity.h"
#include "platform/os/folder.h"
#include "platform/os/path_clean.h"
#include "platform/os/resolve_links.h"

namespace ks {

namespace {

bool allDigits(const std::string& text, size_t from, size_t to) {
  // An empty range is no number, so "//fd" does not pass.
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// True when `path` ends in "/PID/fd" or "/PID/task/TID/fd".
bool namesProcessFolder(const std::string& path) {
  static const std::string kFd = "/fd";
  if (path.size() <= kFd.size() || path.compare(path.size() - kFd.size(), kFd.size(), kFd) != 0) return false;
  const size_t end = path.size() - kFd.size();
  const size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos || !allDigits(path, slash + 1, end)) return false;
  static const std::string kTask = "/task";
  // In "/proc/42/task/43/fd" slash is 13 and taskAt 8, which leaves "42" to check as the PID.
  if (slash >= kTask.size() && path.compare(slash - kTask.size(), kTask.size(), kTask) == 0) {
    const size_t taskAt = slash - kTask.size();
    // At taskAt 0 the subtraction would wrap around and rfind would search the whole path.
    const size_t pidSlash = taskAt == 0 ? std::string::npos : path.rfind('/', taskAt - 1);
    return pidSlash != std::string::npos && allDigits(path, pidSlash + 1, taskAt);
  }
  return true;
}

// Whose descriptor folder the folder open as `dirFd` is, if any.
DescriptorOwner descriptorFolderOwner(int dirFd) {
  struct stat st;
  if (::fstat(dirFd, &st) != 0) return DescriptorOwner::none;
  // These come first because the tool's own folder also has a path like "/proc/42/fd" and would
  // pass below as another process's.
  for (const char* folder : {"/proc/self/fd", "/proc/thread-self/fd", "/dev/fd"}) {
    struct stat known;
    if (::stat(folder, &known) == 0 && S_ISDIR(known.st_mode) && sameFile(known, st)) return DescriptorOwner::tool;
  }
  // Another process's folder lives on the same process file system as the
  // tool's own, and the system knows it by its PID.
  struct stat own;
  // The device test keeps an ordinary folder named "/tmp/42/fd" from matching by its name.
  if (::stat("/proc/self/fd", &own) != 0 || own.st_dev != st.st_dev) return DescriptorOwner::none;
  const std::optional<std::string> target = readLinkTarget("/proc/self/fd/" + std::to_string(dirFd));
  return target && namesProcessFolder(*target) ? DescriptorOwner::otherProcess : DescriptorOwner::none;
}

// The number that `name` spells in decimal, or -1.
int descriptorNumber(const std::string& name) {
  // Nine digits at most keep n within a 32-bit int.
  if (name.empty() || name.size() > 9) return -1;
  int n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

NamedDescriptor descriptorNamedBy(const std::string& path) {
  std::string at = path;
  for (int links = 0;;) {
    const FolderAndName split = splitFolderAndName(at);
    const std::string dir(split.folder);
    const std::string name(split.name);
    if (name.empty() || name == "." || name == "..") return {};
    const Descriptor folder(openFolder(dir));
    if (!folder) return {};
    if (const DescriptorOwner owner = descriptorFolderOwner(folder.get()); owner != DescriptorOwner::none) {
      return {owner, descriptorNumber(name)};
    }
    std::optional<std::string> link = readLinkTarget(name, folder.get());
    // The count ends a cycle of links.
    if (!link || link->empty() || ++links > kMaxLinks) return {};
    // A relative target starts at the link's folder: "fd/1" found in "/dev" becomes "/dev/fd/1".
    at = (*link)[0] == '/' ? std::move(*link) : dir + "/" + *link;
  }
}

}  // namespace ks
