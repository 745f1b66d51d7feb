#include "platform/os/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#endif
#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <cerrno>

#include "platform/os/descriptor.h"

namespace ks {

int openFolder(const std::string& path) {
  const int fd = openRetrying(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return fd;
  // Search permission alone: O_PATH on Linux, O_SEARCH on macOS and the BSDs.
#if defined(O_PATH)
  return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#elif defined(O_SEARCH)
  return ::open(path.c_str(), O_SEARCH | O_DIRECTORY | O_CLOEXEC);
#else
  errno = EACCES;
  return -1;
#endif
}


namespace {

// What the folder's names tell: 1 when a name with its ASCII letters' case
// turned over leads to the same file, 0 when it leads elsewhere or nowhere,
// -1 when the folder cannot be listed or holds no name with a letter.
int caseProbe(int dirFd) {
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return -1;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return -1;
  }
  int answer = -1;
  while (const dirent* e = ::readdir(dir)) {
    std::string turned = e->d_name;
    bool letter = false;
    for (char& c : turned) {
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
        letter = true;
      } else if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
        letter = true;
      }
    }
    if (!letter) continue;
    struct stat original, other;
    if (::fstatat(dirFd, e->d_name, &original, AT_SYMLINK_NOFOLLOW) != 0) continue;
    answer = ::fstatat(dirFd, turned.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0 && other.st_dev == original.st_dev &&
             other.st_ino == original.st_ino;
    break;
  }
  ::closedir(dir);
  return answer;
}

}  // namespace

bool folderIgnoresCase(int dirFd) {
  if (int probed = caseProbe(dirFd); probed >= 0) return probed == 1;
#if defined(_PC_CASE_SENSITIVE)
  return ::fpathconf(dirFd, _PC_CASE_SENSITIVE) == 0;
#elif defined(__linux__)
#if defined(FS_CASEFOLD_FL)
  int flags = 0;
  if (::ioctl(dirFd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0) return true;
#endif
  struct statfs fs;
  if (::fstatfs(dirFd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x4d44UL:      // FAT
    case 0x2011bab0UL:  // exFAT
    case 0x5346544eUL:  // NTFS
    case 0x7366746eUL:  // NTFS (ntfs3)
    case 0xff534d42UL:  // SMB (cifs)
    case 0xfe534d42UL:  // SMB2
    case 0x517bUL:      // SMB
    case 0x4244UL:      // HFS
    case 0x482bUL:      // HFS+
      return true;
    default:
      return false;
  }
#else
  return false;
#endif
}

bool folderIgnoresCase(const std::string& path) {
  const Descriptor folder(openFolder(path));
  return folder && folderIgnoresCase(folder.get());
}

}  // namespace ks
