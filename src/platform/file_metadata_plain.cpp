// carryMetadata where the system offers neither the Linux calls nor
// fcopyfile: the permission bits alone.
#include "platform/file_metadata.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace ks {

Status carryMetadata(int, const struct stat& from, int toFd) {
  const mode_t mode = from.st_mode & 07777;
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  const std::string what = std::string("set mode ") + text;
  if (::fchmod(toFd, mode) != 0) return fail(Error::wrap(what, Error::fromErrno(errno)));
  // The set-group-ID bit is dropped, without an error, for a user who is not
  // in the file's group.
  struct stat st;
  if (::fstat(toFd, &st) != 0) return fail(Error::wrap("stat the new file", Error::fromErrno(errno)));
  if ((st.st_mode & 07777) != mode) {
    return fail(Error::wrap(std::string("keep mode ") + text, Error::fromErrno(EPERM)));
  }
  return {};
}

PrivilegeBits readPrivilegeBits(int, const struct stat& st) noexcept {
  PrivilegeBits bits;
  bits.mode = st.st_mode & 07777;
  return bits;
}

void restorePrivilegeBits(int fd, const PrivilegeBits& bits) noexcept {
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  if ((st.st_mode & 07777) != bits.mode && (bits.mode & (S_ISUID | S_ISGID)) != 0) (void)::fchmod(fd, bits.mode);
}

}  // namespace ks
