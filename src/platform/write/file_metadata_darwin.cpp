// carryMetadata on macOS: the ACL and the extended attributes with
// fcopyfile(3), then checked one by one (the copy keeps ACL entries the new
// file inherited from its folder, and may leave out attributes that are
// marked to be dropped on copy); the user flags of st_flags with fchflags(2).
#include "platform/os/system_calls.h"
#include "platform/write/file_attributes.h"
#include "platform/write/file_metadata.h"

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

ssize_t listAttributes(int fd, char* names, size_t size) { return ::flistxattr(fd, names, size, 0); }
ssize_t getAttribute(int fd, const char* name, void* value, size_t size) {
  return ::fgetxattr(fd, name, value, size, 0, 0);
}
int setAttribute(int fd, const char* name, const void* value, size_t size) {
  return ::fsetxattr(fd, name, value, size, 0, 0);
}
int removeAttribute(int fd, const char* name) { return ::fremovexattr(fd, name, 0); }
bool attributeMissing(int err) { return err == ENOATTR; }

namespace {

// The flags of st_flags that the owner sets and a replacement should keep.
// UF_IMMUTABLE and UF_APPEND keep a file from being opened for writing, so a
// file carrying them never gets this far; UF_COMPRESSED, UF_TRACKED and the
// SF_ flags are the system's.
constexpr uint32_t kOwnerFlags = UF_NODUMP | UF_OPAQUE | UF_HIDDEN;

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
    return fail(metadataFailure(std::string("read the ACL of ") + whose, errno));
  }
  ssize_t length = 0;
  char* text = ::acl_to_text(acl, &length);
  const int err = errno;
  ::acl_free(acl);
  if (text == nullptr) return fail(metadataFailure(std::string("read the ACL of ") + whose, err));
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
  if (acl == nullptr) return fail(metadataFailure("read the ACL of the old file", errno));
  const int rc = ::acl_set_fd_np(toFd, acl, ACL_TYPE_EXTENDED);
  const int err = errno;
  ::acl_free(acl);
  const char* what = want->empty() ? "remove the ACL inherited by the new file" : "set the ACL";
  if (rc != 0) return fail(metadataFailure(what, err));
  have = aclText(toFd, "the new file");
  if (!have) return fail(have.error());
  if (*want != *have) return fail(metadataFailure(what, ENOTSUP));
  return {};
}

}  // namespace

Status carryMetadata(int fromFd, const struct stat& from, int toFd) {
  const mode_t mode = from.st_mode & 07777;
  // The ACL does not touch the mode here, so it may come first.
  if (::fcopyfile(fromFd, toFd, nullptr, COPYFILE_ACL | COPYFILE_XATTR) != 0) {
    return fail(metadataFailure("copy the ACL and the attributes", errno));
  }
  if (Status s = matchAcl(fromFd, toFd); !s) return s;
  Result<std::vector<Attribute>> attributes = readAttributes(fromFd, toFd);
  if (!attributes) return fail(attributes.error());
  if (Status s = removeAttributesNotIn(*attributes, toFd); !s) return s;
  if (Status s = setDifferingAttributes(*attributes, toFd); !s) return s;
  if (Status s = setMode(toFd, mode); !s) return s;

  const SystemCalls& sc = systemCalls();
  struct stat st;
  if (sc.fstat(toFd, &st) != 0) return fail(metadataFailure("stat the new file", errno));
  const uint32_t wanted = (st.st_flags & ~kOwnerFlags) | (from.st_flags & kOwnerFlags);
  if (wanted != st.st_flags) {
    if (::fchflags(toFd, wanted) != 0) return fail(metadataFailure("set the file flags", errno));
    if (sc.fstat(toFd, &st) != 0) return fail(metadataFailure("stat the new file", errno));
    if ((st.st_flags & kOwnerFlags) != (from.st_flags & kOwnerFlags)) {
      return fail(metadataFailure("set the file flags", ENOTSUP));
    }
  }
  return checkModeKept(toFd, mode);
}

}  // namespace ks
