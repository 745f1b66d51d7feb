// carryMetadata where the system offers neither the Linux calls nor
// fcopyfile: the permission bits alone.
#include "platform/write/file_attributes.h"
#include "platform/write/file_metadata.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace ks {

// No extended attributes here.
ssize_t listAttributes(int, char*, size_t) {
  errno = ENOTSUP;
  return -1;
}
ssize_t getAttribute(int, const char*, void*, size_t) {
  errno = ENOTSUP;
  return -1;
}
int setAttribute(int, const char*, const void*, size_t) {
  errno = ENOTSUP;
  return -1;
}
int removeAttribute(int, const char*) {
  errno = ENOTSUP;
  return -1;
}
bool attributeMissing(int) { return false; }

Status carryMetadata(int, const struct stat& from, int toFd) {
  const mode_t mode = from.st_mode & 07777;
  if (Status s = setMode(toFd, mode); !s) return s;
  return checkModeKept(toFd, mode);
}

}  // namespace ks
