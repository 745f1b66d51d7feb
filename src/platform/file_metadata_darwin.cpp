// carryMetadata on macOS: the ACL and the extended attributes with
// fcopyfile(3), then checked one by one (the copy keeps ACL entries the new
// file inherited from its folder, and may leave out attributes that are
// marked to be dropped on copy); the user flags of st_flags with fchflags(2).
#include "platform/file_metadata.h"

#include <copyfile.h>
#include <stdint.h>
#include <sys/acl.h>
#include <sys/stat.h>
#if __has_include(<sys/xattr.h>)
#include <sys/xattr.h>
#else
// Toolchains that carry only part of the macOS headers (a cross compiler's)
// may lack this one; the calls are libSystem's, declared as the SDK does.
extern "C" {
ssize_t fgetxattr(int fd, const char* name, void* value, size_t size, uint32_t position, int options);
int fsetxattr(int fd, const char* name, const void* value, size_t size, uint32_t position, int options);
int fremovexattr(int fd, const char* name, int options);
ssize_t flistxattr(int fd, char* namebuff, size_t size, int options);
}
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ks {

namespace {

// The flags of st_flags that the owner sets and a replacement should keep.
// UF_IMMUTABLE and UF_APPEND keep a file from being opened for writing, so a
// file carrying them never gets this far; UF_COMPRESSED, UF_TRACKED and the
// SF_ flags are the system's.
constexpr uint32_t kOwnerFlags = UF_NODUMP | UF_OPAQUE | UF_HIDDEN;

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
    ssize_t size = ::flistxattr(fd, nullptr, 0, 0);
    if (size < 0 && errno == ENOTSUP) return names;
    if (size < 0) return fail(failure(std::string("list the attributes of ") + whose, errno));
    if (size == 0) return names;
    list.resize(static_cast<size_t>(size));
    ssize_t n = ::flistxattr(fd, list.data(), list.size(), 0);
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
// (ENOATTR: the file has no such attribute).
bool readAttribute(int fd, const std::string& name, std::string& value) {
  for (;;) {
    ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0, 0, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    if (size == 0) return true;
    ssize_t n = ::fgetxattr(fd, name.c_str(), value.data(), value.size(), 0, 0);
    if (n >= 0) {
      value.resize(static_cast<size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// Sets on the file open as `toFd` every attribute of the file open as
// `fromFd` whose value differs, and removes those the old file lacks.
Status matchAttributes(int fromFd, int toFd) {
  Result<std::vector<std::string>> fromNames = attributeNames(fromFd, "the old file");
  if (!fromNames) return fail(fromNames.error());
  Result<std::vector<std::string>> toNames = attributeNames(toFd, "the new file");
  if (!toNames) return fail(toNames.error());
  for (const std::string& name : *toNames) {
    if (std::find(fromNames->begin(), fromNames->end(), name) == fromNames->end() &&
        ::fremovexattr(toFd, name.c_str(), 0) != 0 && errno != ENOATTR) {
      return fail(failure("remove attribute " + name, errno));
    }
  }
  std::string value;
  std::string now;
  for (const std::string& name : *fromNames) {
    if (!readAttribute(fromFd, name, value)) {
      if (errno != ENOATTR) return fail(failure("read attribute " + name, errno));
      // Removed from the old file meanwhile: the new one goes without it too.
      if (::fremovexattr(toFd, name.c_str(), 0) != 0 && errno != ENOATTR) {
        return fail(failure("remove attribute " + name, errno));
      }
      continue;
    }
    if (readAttribute(toFd, name, now) && now == value) continue;
    if (::fsetxattr(toFd, name.c_str(), value.data(), value.size(), 0, 0) != 0) {
      return fail(failure("set attribute " + name, errno));
    }
  }
  return {};
}

// The extended ACL of the file open as `fd`, or null (errno ENOENT) when it
// has none. An ACL without entries counts as none.
acl_t extendedAcl(int fd) {
  acl_t acl = ::acl_get_fd_np(fd, ACL_TYPE_EXTENDED);
  if (acl == nullptr) {
    // A file system without ACLs has none.
    if (errno == ENOTSUP) errno = ENOENT;
    return nullptr;
  }
  acl_entry_t entry;
  if (::acl_get_entry(acl, ACL_FIRST_ENTRY, &entry) != 0) {
    ::acl_free(acl);
    errno = ENOENT;
    return nullptr;
  }
  return acl;
}

// The ACL of the file open as `fd` as text, empty when it has none.
Result<std::string> aclText(int fd, const char* whose) {
  acl_t acl = extendedAcl(fd);
  if (acl == nullptr) {
    if (errno == ENOENT) return std::string();
    return fail(failure(std::string("read the ACL of ") + whose, errno));
  }
  ssize_t length = 0;
  char* text = ::acl_to_text(acl, &length);
  const int err = errno;
  ::acl_free(acl);
  if (text == nullptr) return fail(failure(std::string("read the ACL of ") + whose, err));
  std::string out(text, static_cast<size_t>(length));
  ::acl_free(text);
  return out;
}

// Makes the ACL of the file open as `toFd` that of the file open as `fromFd`
// exactly: the copy keeps the entries the new file inherited from its folder.
Status matchAcl(int fromFd, int toFd) {
  Result<std::string> want = aclText(fromFd, "the old file");
  if (!want) return fail(want.error());
  Result<std::string> have = aclText(toFd, "the new file");
  if (!have) return fail(have.error());
  if (*want == *have) return {};
  acl_t acl = want->empty() ? ::acl_init(1) : extendedAcl(fromFd);
  if (acl == nullptr) return fail(failure("read the ACL of the old file", errno));
  const int rc = ::acl_set_fd_np(toFd, acl, ACL_TYPE_EXTENDED);
  const int err = errno;
  ::acl_free(acl);
  const char* what = want->empty() ? "remove the ACL inherited by the new file" : "set the ACL";
  if (rc != 0) return fail(failure(what, err));
  have = aclText(toFd, "the new file");
  if (!have) return fail(have.error());
  if (*want != *have) return fail(failure(what, ENOTSUP));
  return {};
}

}  // namespace

Status carryMetadata(int fromFd, const struct stat& from, int toFd) {
  const mode_t mode = from.st_mode & 07777;
  // The ACL does not touch the mode here, so it may come first.
  if (::fcopyfile(fromFd, toFd, nullptr, COPYFILE_ACL | COPYFILE_XATTR) != 0) {
    return fail(failure("copy the ACL and the attributes", errno));
  }
  if (Status s = matchAcl(fromFd, toFd); !s) return s;
  if (Status s = matchAttributes(fromFd, toFd); !s) return s;
  if (::fchmod(toFd, mode) != 0) return fail(failure("set mode " + modeText(mode), errno));

  struct stat st;
  if (::fstat(toFd, &st) != 0) return fail(failure("stat the new file", errno));
  const uint32_t wanted = (st.st_flags & ~kOwnerFlags) | (from.st_flags & kOwnerFlags);
  if (wanted != st.st_flags) {
    if (::fchflags(toFd, wanted) != 0) return fail(failure("set the file flags", errno));
    if (::fstat(toFd, &st) != 0) return fail(failure("stat the new file", errno));
    if ((st.st_flags & kOwnerFlags) != (from.st_flags & kOwnerFlags)) {
      return fail(failure("set the file flags", ENOTSUP));
    }
  }
  // The set-group-ID bit is dropped, without an error, for a user who is not
  // in the file's group.
  if ((st.st_mode & 07777) != mode) return fail(failure("keep mode " + modeText(mode), EPERM));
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
