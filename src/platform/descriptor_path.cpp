#include "platform/descriptor_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folder.h"

namespace ks {

namespace {

// Symbolic links followed at most, as the kernel's own limit on Linux.
constexpr int kMaxLinks = 40;

// True when the folder open as `dirFd` is the folder of this process's (or
// this thread's) descriptors.
bool isDescriptorFolder(int dirFd) {
  struct stat st;
  if (::fstat(dirFd, &st) != 0) return false;
  for (const char* folder : {"/proc/self/fd", "/proc/thread-self/fd", "/dev/fd"}) {
    struct stat known;
    if (::stat(folder, &known) == 0 && S_ISDIR(known.st_mode) && known.st_dev == st.st_dev &&
        known.st_ino == st.st_ino) {
      return true;
    }
  }
  return false;
}

// The number that `name` spells in decimal, or -1.
int descriptorNumber(const std::string& name) {
  if (name.empty() || name.size() > 9) return -1;
  int n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

int descriptorNamedBy(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    const size_t slash = at.rfind('/');
    const std::string name = slash == std::string::npos ? at : at.substr(slash + 1);
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : at.substr(0, slash);
    if (name.empty() || name == "." || name == "..") return -1;
    const int dirFd = openFolder(dir);
    if (dirFd < 0) return -1;
    int result = -1;
    bool follow = false;
    if (isDescriptorFolder(dirFd)) {
      result = descriptorNumber(name);
    } else {
      struct stat st;
      char target[4096];
      ssize_t n;
      if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
          (n = ::readlinkat(dirFd, name.c_str(), target, sizeof target)) > 0 &&
          static_cast<size_t>(n) < sizeof target) {
        const std::string link(target, static_cast<size_t>(n));
        at = link[0] == '/' ? link : dir + "/" + link;
        follow = true;
      }
    }
    ::close(dirFd);
    if (!follow) return result;
  }
  return -1;
}

}  // namespace ks
