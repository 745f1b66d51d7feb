// Carrying what a file holds beyond its bytes over to the file that replaces
// it: permission bits, ACL, extended attributes, inode flags and project ID.
// The rules are DESIGN.md's "How output files reach the disk"; the attribute
// loops and the final check of the mode are shared (file_metadata.cpp), the
// attribute calls each system's (file_attributes.h,
// file_metadata_<system>.cpp).
//
// carryMetadata(fromFd, from, toFd) gives the file open as `toFd` (a new file
// that already has the old file's owner and group) everything the file open as
// `fromFd` (status `from`, taken just before) carries, so that after a rename
// nothing tells the two apart but their bytes and inode number:
//
//   what                 Linux                          macOS
//   permission bits      fchmod, never giving the       fchmod
//                        owning group more than it
//                        had, not even for a moment
//   ACL                  the attribute                  fcopyfile(COPYFILE_ACL),
//                        system.posix_acl_access        set exactly where the
//                                                       copy merged in entries
//                                                       inherited from the folder
//   extended attributes  every one the user can list    fcopyfile(COPYFILE_XATTR),
//                        (user.*, security.*, ...),     then checked name by name
//                        set where the value differs    and set where it differs
//   attributes the new   removed (an access ACL         removed
//     file has and the     inherited from the folder's
//     old one lacks        default ACL, say)
//   inode flags          the owner-settable ones of     UF_NODUMP, UF_OPAQUE and
//                        FS_IOC_GETFLAGS (nodump,       UF_HIDDEN of st_flags,
//                        noatime, sync, compression,    by fchflags
//                        no-copy-on-write, ...)
//   project ID           FS_IOC_FSGETXATTR /            (none)
//                        FS_IOC_FSSETXATTR (XFS, ext4
//                        with project quotas)
//
// Elsewhere only the permission bits are carried. Immutable and append-only
// flags are not carried: a file that has one cannot be opened for writing, so
// it never reaches a replacement.
//
// The order matters on Linux. Attributes the old file lacks are removed
// first: while an inherited ACL stays, a chmod would widen its mask and let
// its named users in. The permission bits come next, with the group bits left
// empty when the old file has an ACL: the ACL that follows sets them to its
// mask. The flags come last.
//
// A file system without extended attributes or without inode flags has none
// to carry; that is not a failure. Everything else that cannot be set exactly
// is: the error names what could not be carried, and its cause is the system's
// text ("set attribute user.note: Operation not supported"). A setting the
// system silently narrows (the set-group-ID bit of a file whose group the user
// is not in, a flag the file system ignores) fails in the same way, with
// "Operation not permitted" or "Operation not supported". The caller then
// overwrites the old file, which keeps all of it. The old file is never
// changed.
//
// Example: knowledge.jsonl carries the ACL "user::rw- user:nobody:rw-
// group::r-- mask::rw- other::r--" (so its mode is 0664), the attribute
// user.note = "keep" and the nodump flag. Its replacement
// .knowledge.jsonl.tmp-k3J9aQ was created 0600 in a folder with a default
// ACL and so holds an inherited access ACL. carryMetadata removes that ACL,
// sets the mode 0604, writes the old file's system.posix_acl_access bytes
// (the mode becomes 0664), sets user.note and turns nodump on.
#pragma once

#include <sys/stat.h>

#include "base/error.h"

namespace ks {

Status carryMetadata(int fromFd, const struct stat& from, int toFd);

// What a write to a file makes the kernel clear: the set-user-ID and
// set-group-ID bits and (on Linux) the file capabilities
// (security.capability). Read before an overwrite, put back after it where
// the user may: the owner may set set-user-ID (set-group-ID only as a member
// of the file's group), only a privileged user the capabilities. Where it may
// not, the file keeps its content and loses the privilege: access only
// narrows. Neither call allocates or throws (they run while the old content
// is being overwritten).
struct PrivilegeBits {
  mode_t mode = 0;               // the permission bits, 07777
  char capability[64] = {};      // the attribute's value
  unsigned capabilitySize = 0;   // 0: none
};
PrivilegeBits readPrivilegeBits(int fd, const struct stat& st) noexcept;
void restorePrivilegeBits(int fd, const PrivilegeBits& bits) noexcept;

}  // namespace ks
