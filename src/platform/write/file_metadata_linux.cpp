// carryMetadata on Linux: extended attributes (the ACL among them) with the
// *xattr calls, inode flags with FS_IOC_GETFLAGS / FS_IOC_SETFLAGS, the
// project ID with FS_IOC_FSGETXATTR / FS_IOC_FSSETXATTR.
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/os/system_calls.h"
#include "platform/write/file_attributes.h"
#include "platform/write/file_metadata.h"

namespace ks {

ssize_t listAttributes(int fd, char* names, size_t size) { return ::flistxattr(fd, names, size); }
ssize_t getAttribute(int fd, const char* name, void* value, size_t size) { return ::fgetxattr(fd, name, value, size); }
int setAttribute(int fd, const char* name, const void* value, size_t size) {
  return ::fsetxattr(fd, name, value, size, 0);
}
int removeAttribute(int fd, const char* name) { return ::fremovexattr(fd, name); }
bool attributeMissing(int err) { return err == ENODATA; }

namespace {

// The access ACL as the kernel keeps it; setting it also sets the group bits
// of the mode to the ACL's mask.
constexpr std::string_view kAccessAcl = "system.posix_acl_access";

// The inode flags the owner of a regular file may change without a
// capability. Immutable and append-only need CAP_LINUX_IMMUTABLE (and keep
// the file from being opened for writing), data journalling needs
// CAP_SYS_RESOURCE; the others (extents, inline data, encryption, ...) are
// the file system's own.
constexpr int kOwnerFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL |
                            FS_NOTAIL_FL | FS_NOCOMP_FL | FS_NOCOW_FL;

// A file system without inode flags or project IDs, or a system that does
// not implement the request at all (ENOSYS: qemu-user for the project ID's).
bool ioctlUnsupported(int err) { return err == ENOTTY || err == ENOTSUP || err == EINVAL || err == ENOSYS; }

std::string hexText(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// Gives the file open as `toFd` the owner-settable inode flags of the file
// open as `fromFd`, leaving its other flags as they are. Nothing to do where
// the old file's file system has no inode flags, or where they already agree.
Status carryFlags(int fromFd, int toFd) {
  int fromFlags = 0;
  if (::ioctl(fromFd, FS_IOC_GETFLAGS, &fromFlags) != 0) {
    if (ioctlUnsupported(errno)) return {};
    return fail(metadataFailure("read the inode flags", errno));
  }
  int toFlags = 0;
  if (::ioctl(toFd, FS_IOC_GETFLAGS, &toFlags) != 0) {
    // A new file that cannot hold flags can still take none.
    if (!ioctlUnsupported(errno)) return fail(metadataFailure("read the inode flags of the new file", errno));
    toFlags = 0;
  }
  if (((fromFlags ^ toFlags) & kOwnerFlags) == 0) return {};
  const int wanted = (toFlags & ~kOwnerFlags) | (fromFlags & kOwnerFlags);
  const std::string what = "set the inode flags " + hexText(static_cast<unsigned>(fromFlags & kOwnerFlags));
  int set = wanted;
  if (::ioctl(toFd, FS_IOC_SETFLAGS, &set) != 0) return fail(metadataFailure(what, errno));
  // A file system may drop flags it does not keep without saying so.
  if (::ioctl(toFd, FS_IOC_GETFLAGS, &toFlags) != 0) {
    return fail(metadataFailure("read the inode flags of the new file", errno));
  }
  if (((fromFlags ^ toFlags) & kOwnerFlags) != 0) return fail(metadataFailure(what, ENOTSUP));
  return {};
}

// Gives the file open as `toFd` the project ID (XFS, ext4 with project
// quotas) of the file open as `fromFd`: the quota its blocks count against.
Status carryProjectId(int fromFd, int toFd) {
  struct fsxattr from {};
  if (::ioctl(fromFd, FS_IOC_FSGETXATTR, &from) != 0) {
    if (ioctlUnsupported(errno)) return {};
    return fail(metadataFailure("read the project ID", errno));
  }
  struct fsxattr to {};
  if (::ioctl(toFd, FS_IOC_FSGETXATTR, &to) != 0) {
    if (ioctlUnsupported(errno) && from.fsx_projid == 0) return {};
    return fail(metadataFailure("read the project ID of the new file", errno));
  }
  if (to.fsx_projid == from.fsx_projid) return {};
  const std::string what = "set the project ID " + std::to_string(from.fsx_projid);
  to.fsx_projid = from.fsx_projid;
  if (::ioctl(toFd, FS_IOC_FSSETXATTR, &to) != 0) return fail(metadataFailure(what, errno));
  if (::ioctl(toFd, FS_IOC_FSGETXATTR, &to) != 0) {
    return fail(metadataFailure("read the project ID of the new file", errno));
  }
  if (to.fsx_projid != from.fsx_projid) return fail(metadataFailure(what, ENOTSUP));
  return {};
}

}  // namespace

Status carryMetadata(int fromFd, const struct stat& from, int toFd) {
  const mode_t mode = from.st_mode & 07777;
  Result<std::vector<Attribute>> attributes = readAttributes(fromFd, toFd);
  if (!attributes) return fail(attributes.error());
  // What the old file lacks goes first: an access ACL inherited from the
  // folder's default ACL would have its mask widened by the chmod below.
  if (Status s = removeAttributesNotIn(*attributes, toFd); !s) return s;
  const bool hasAcl = std::any_of(attributes->begin(), attributes->end(),
                                  [](const Attribute& a) { return a.name == kAccessAcl; });
  // The mode's group bits of a file with an ACL are the ACL's mask, not what
  // the owning group may do; the ACL sets them when it is written.
  if (systemCalls().fchmod(toFd, hasAcl ? mode & ~mode_t{S_IRWXG} : mode) != 0) {
    return fail(metadataFailure("set mode " + modeText(mode), errno));
  }
  if (Status s = setDifferingAttributes(*attributes, toFd); !s) return s;
  if (Status s = carryFlags(fromFd, toFd); !s) return s;
  if (Status s = carryProjectId(fromFd, toFd); !s) return s;
  return checkModeKept(toFd, mode);
}

}  // namespace ks
