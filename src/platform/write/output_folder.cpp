#include "platform/write/output_folder.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#endif

namespace ks {

bool folderKeepsNames(int dirFd) {
#if defined(STATX_ATTR_APPEND)
  // statx reports the inode flags without reading the folder, so it works on
  // a folder opened for searching only.
  struct statx stx {};
  if (::statx(dirFd, "", AT_EMPTY_PATH, 0, &stx) != 0) return false;
  const auto locking = static_cast<decltype(stx.stx_attributes)>(STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE);
  return (stx.stx_attributes & stx.stx_attributes_mask & locking) != 0;
#elif defined(FS_IOC_GETFLAGS)
  // A C library without statx: the inode flags themselves, which need a
  // folder opened for reading (one opened for searching only tells nothing).
  int flags = 0;
  if (::ioctl(dirFd, FS_IOC_GETFLAGS, &flags) != 0) return false;
  return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
#elif defined(UF_APPEND)
  struct stat st;
  if (::fstat(dirFd, &st) != 0) return false;
  return (st.st_flags & (UF_APPEND | UF_IMMUTABLE | SF_APPEND | SF_IMMUTABLE)) != 0;
#else
  (void)dirFd;
  return false;
#endif
}

}  // namespace ks
