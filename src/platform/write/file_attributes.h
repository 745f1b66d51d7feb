// Extended attributes, for the files that carry a file's metadata over to its
// replacement (platform/file_metadata.h). The four calls are each system's
// own (defined in its file_metadata_<system>.cpp); the loops over them
// (listing, reading, removing what the old file lacks, setting what differs)
// and the mode's setting and final check are shared (file_metadata.cpp).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "base/error.h"

namespace ks {

// --- Each system's calls: the *xattr calls' contracts, errno set on failure.
ssize_t listAttributes(int fd, char* names, size_t size);
ssize_t getAttribute(int fd, const char* name, void* value, size_t size);
int setAttribute(int fd, const char* name, const void* value, size_t size);
int removeAttribute(int fd, const char* name);
// The errno that says the file has no attribute of that name (ENODATA on
// Linux, ENOATTR on macOS).
bool attributeMissing(int err);

// --- Shared.
struct Attribute {
  std::string name;
  std::string value;
};

// Every attribute of the file open as `fromFd` with its value; none where
// the file system has no extended attributes. One that disappears while it
// is read is removed from the file open as `toFd` as well.
Result<std::vector<Attribute>> readAttributes(int fromFd, int toFd);
// Removes from the file open as `toFd` every attribute not in `keep`.
Status removeAttributesNotIn(const std::vector<Attribute>& keep, int toFd);
// Sets on the file open as `toFd` every attribute of `attributes` whose value
// there differs (so that a label the new file already has needs no right to
// relabel).
Status setDifferingAttributes(const std::vector<Attribute>& attributes, int toFd);

// "set mode 0644: <cause>" and the like.
Error metadataFailure(const std::string& what, int errnum);
std::string modeText(mode_t mode);
// Sets the permission bits of the file open as `toFd` to `mode`; the error
// "set mode 0644: <cause>".
Status setMode(int toFd, mode_t mode);
// The last check of every carryMetadata: the file open as `toFd` has the
// permission bits `mode` (07777). The kernel drops the set-group-ID bit,
// without an error, for a user who is not in the file's group; that is the
// error "keep mode 2644: Operation not permitted".
Status checkModeKept(int toFd, mode_t mode);

}  // namespace ks
