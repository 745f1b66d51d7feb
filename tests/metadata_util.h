// Helpers for the tests of what a file carries beyond its bytes on Linux:
// ACLs written as the kernel's binary attribute (no ACL library needed),
// extended attributes, inode flags, and a snapshot of all of them to compare
// two files with.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>

namespace ks::testing {

inline constexpr const char* kAccessAcl = "system.posix_acl_access";
inline constexpr const char* kDefaultAcl = "system.posix_acl_default";

// One entry of a POSIX ACL as the kernel stores it (tags and the id that
// stands for "none" as in the kernel's posix_acl_xattr.h).
struct AclEntry {
  enum Tag : uint16_t { userObj = 0x01, user = 0x02, groupObj = 0x04, group = 0x08, mask = 0x10, other = 0x20 };
  Tag tag;
  uint16_t perm;  // 4 read, 2 write, 1 execute
  uint32_t id = 0xFFFFFFFFu;
};

// The attribute value of an ACL: a little-endian version 2, then each entry
// as tag (16 bits), permissions (16 bits), id (32 bits). Entries must come in
// the kernel's order: owner, named users, owning group, named groups, mask,
// others.
inline std::string aclBlob(std::initializer_list<AclEntry> entries) {
  std::string blob;
  auto put = [&](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) blob.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  put(2, 4);
  for (const AclEntry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return blob;
}

// user::rw- user:<named>:rw- group::r-- mask::rw- other::r--: the named user
// may write, the owning group only read, so the mode shows the mask (0664).
inline std::string namedUserAcl(uint32_t named) {
  return aclBlob({{AclEntry::userObj, 6}, {AclEntry::user, 6, named}, {AclEntry::groupObj, 4}, {AclEntry::mask, 6},
                  {AclEntry::other, 4}});
}

// A folder's default ACL that gives `named` everything in new files.
inline std::string defaultAclFor(uint32_t named) {
  return aclBlob({{AclEntry::userObj, 7}, {AclEntry::user, 7, named}, {AclEntry::groupObj, 5}, {AclEntry::mask, 7},
                  {AclEntry::other, 5}});
}

// 0, or the errno of the failed call.
inline int setAttribute(const std::string& path, const char* name, const std::string& value) {
  return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

inline int inodeFlags(int fd, int& flags) { return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? 0 : errno; }

// Turns `flag` on for the file or folder at `path`; 0 or the errno.
inline int addInodeFlag(const std::string& path, int flag) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int flags = 0;
  int err = inodeFlags(fd, flags);
  flags |= flag;
  if (err == 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) err = errno;
  ::close(fd);
  return err;
}

// Everything a file carries beyond its bytes and owner.
struct Metadata {
  mode_t mode = 0;
  std::map<std::string, std::string> attributes;  // every listed name and its value
  int flags = 0;                                  // FS_IOC_GETFLAGS; 0 where unsupported
  bool operator==(const Metadata&) const = default;
};

inline Metadata metadataOf(int fd) {
  Metadata m;
  struct stat st {};
  if (::fstat(fd, &st) == 0) m.mode = st.st_mode & 07777;
  char names[65536];
  ssize_t n = ::flistxattr(fd, names, sizeof names);
  for (ssize_t at = 0; at < n;) {
    std::string name(names + at);
    at += static_cast<ssize_t>(name.size()) + 1;
    std::string value(65536, '\0');
    ssize_t size = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    value.resize(size < 0 ? 0 : static_cast<size_t>(size));
    m.attributes[name] = value;
  }
  inodeFlags(fd, m.flags);
  return m;
}

inline Metadata metadataOf(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  Metadata m = metadataOf(fd);
  if (fd >= 0) ::close(fd);
  return m;
}

// Failures print the mode, the flags and each attribute with its size and
// leading bytes in hexadecimal.
inline void PrintTo(const Metadata& m, std::ostream* os) {
  char head[48];
  std::snprintf(head, sizeof head, "mode %04o flags 0x%x", static_cast<unsigned>(m.mode),
                static_cast<unsigned>(m.flags));
  *os << head;
  for (const auto& [name, value] : m.attributes) {
    *os << "; " << name << " (" << value.size() << " bytes";
    for (size_t i = 0; i < value.size() && i < 28; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(value[i]));
      *os << hex;
    }
    *os << (value.size() > 28 ? " ...)" : ")");
  }
}

}  // namespace ks::testing
