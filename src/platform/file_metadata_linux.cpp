// carryMetadata on Linux: extended attributes (the ACL among them) with the
// *xattr calls, inode flags with the FS_IOC_GETFLAGS / FS_IOC_SETFLAGS ioctls.
#include "platform/file_metadata.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ks {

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

Error failure(const std::string& what, int errnum) { return Error::wrap(what, Error::fromErrno(errnum)); }

std::string modeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The names of the extended attributes of the file open as `fd`; none where
// the file system has no extended attributes.
Result<std::vector<std::string>> attributeNames(int fd, const char* whose) {
  std::vector<std::string> names;
  std::string list;
  for (;;) {
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0 && errno == ENOTSUP) return names;
    if (size < 0) return fail(failure(std::string("list the attributes of ") + whose, errno));
    if (size == 0) return names;
    list.resize(static_cast<size_t>(size));
    ssize_t n = ::flistxattr(fd, list.data(), list.size());
    if (n >= 0) {
      list.resize(static_cast<size_t>(n));
      break;
    }
    // ERANGE: an attribute was added since the size was asked.
    if (errno != ERANGE) return fail(failure(std::string("list the attributes of ") + whose, errno));
  }
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find('\0', at);
    if (end == std::string::npos) end = list.size();
    if (end > at) names.emplace_back(list, at, end - at);
    at = end + 1;
  }
  return names;
}

// Reads the value of attribute `name` into `value`; false with errno set
// (ENODATA: the file has no such attribute).
bool readAttribute(int fd, const std::string& name, std::string& value) {
  for (;;) {
    ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    if (size == 0) return true;
    ssize_t n = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

bool flagsUnsupported(int err) { return err == ENOTTY || err == ENOTSUP || err == EINVAL; }

std::string flagsText(int flags) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(flags));
  return text;
}

// Gives the file open as `toFd` the owner-settable inode flags of the file
// open as `fromFd`, leaving its other flags as they are. Nothing to do where
// the old file's file system has no inode flags, or where they already agree.
Status carryFlags(int fromFd, int toFd) {
  int fromFlags = 0;
  if (::ioctl(fromFd, FS_IOC_GETFLAGS, &fromFlags) != 0) {
    if (flagsUnsupported(errno)) return {};
    return fail(failure("read the inode flags", errno));
  }
  int toFlags = 0;
  if (::ioctl(toFd, FS_IOC_GETFLAGS, &toFlags) != 0) {
    // A new file that cannot hold flags can still take none.
    if (!flagsUnsupported(errno)) return fail(failure("read the inode flags of the new file", errno));
    toFlags = 0;
  }
  if (((fromFlags ^ toFlags) & kOwnerFlags) == 0) return {};
  const int wanted = (toFlags & ~kOwnerFlags) | (fromFlags & kOwnerFlags);
  const std::string what = "set the inode flags " + flagsText(fromFlags & kOwnerFlags);
  int set = wanted;
  if (::ioctl(toFd, FS_IOC_SETFLAGS, &set) != 0) return fail(failure(what, errno));
  // A file system may drop flags it does not keep without saying so.
  if (::ioctl(toFd, FS_IOC_GETFLAGS, &toFlags) != 0) {
    return fail(failure("read the inode flags of the new file", errno));
  }
  if (((fromFlags ^ toFlags) & kOwnerFlags) != 0) return fail(failure(what, ENOTSUP));
  return {};
}

}  // namespace

Status carryMetadata(int fromFd, const struct stat& from, int toFd) {
  const mode_t mode = from.st_mode & 07777;
  Result<std::vector<std::string>> fromNames = attributeNames(fromFd, "the old file");
  if (!fromNames) return fail(fromNames.error());
  Result<std::vector<std::string>> toNames = attributeNames(toFd, "the new file");
  if (!toNames) return fail(toNames.error());
  auto inOld = [&](const std::string& name) {
    return std::find(fromNames->begin(), fromNames->end(), name) != fromNames->end();
  };

  // What the old file lacks goes first: an access ACL inherited from the
  // folder's default ACL would have its mask widened by the chmod below.
  for (const std::string& name : *toNames) {
    if (!inOld(name) && ::fremovexattr(toFd, name.c_str()) != 0 && errno != ENODATA) {
      return fail(failure("remove attribute " + name, errno));
    }
  }

  std::vector<std::pair<std::string, std::string>> carried;
  bool hasAcl = false;
  for (const std::string& name : *fromNames) {
    std::string value;
    if (!readAttribute(fromFd, name, value)) {
      if (errno != ENODATA) return fail(failure("read attribute " + name, errno));
      // Removed from the old file meanwhile: the new one goes without it too.
      if (::fremovexattr(toFd, name.c_str()) != 0 && errno != ENODATA) {
        return fail(failure("remove attribute " + name, errno));
      }
      continue;
    }
    hasAcl = hasAcl || name == kAccessAcl;
    carried.emplace_back(name, std::move(value));
  }

  // The mode's group bits of a file with an ACL are the ACL's mask, not what
  // the owning group may do; the ACL sets them when it is written.
  if (::fchmod(toFd, hasAcl ? mode & ~mode_t{S_IRWXG} : mode) != 0) {
    return fail(failure("set mode " + modeText(mode), errno));
  }

  // Only what differs is written, so a label the new file already has (a
  // security.* attribute given at creation) needs no right to relabel.
  std::string now;
  for (const auto& [name, value] : carried) {
    if (readAttribute(toFd, name, now) && now == value) continue;
    if (::fsetxattr(toFd, name.c_str(), value.data(), value.size(), 0) != 0) {
      return fail(failure("set attribute " + name, errno));
    }
  }

  if (Status s = carryFlags(fromFd, toFd); !s) return s;

  // The kernel drops the set-group-ID bit, without an error, for a user who
  // is not in the file's group.
  struct stat st;
  if (::fstat(toFd, &st) != 0) return fail(failure("stat the new file", errno));
  if ((st.st_mode & 07777) != mode) return fail(failure("keep mode " + modeText(mode), EPERM));
  return {};
}

PrivilegeBits readPrivilegeBits(int fd, const struct stat& st) noexcept {
  PrivilegeBits bits;
  bits.mode = st.st_mode & 07777;
  const ssize_t n = ::fgetxattr(fd, "security.capability", bits.capability, sizeof bits.capability);
  bits.capabilitySize = n > 0 ? static_cast<unsigned>(n) : 0;
  return bits;
}

void restorePrivilegeBits(int fd, const PrivilegeBits& bits) noexcept {
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  if ((st.st_mode & 07777) != bits.mode && (bits.mode & (S_ISUID | S_ISGID)) != 0) (void)::fchmod(fd, bits.mode);
  if (bits.capabilitySize > 0) {
    char now[sizeof bits.capability];
    if (::fgetxattr(fd, "security.capability", now, sizeof now) < 0 && errno == ENODATA) {
      (void)::fsetxattr(fd, "security.capability", bits.capability, bits.capabilitySize, 0);
    }
  }
}

}  // namespace ks
