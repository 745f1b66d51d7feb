// Symbolic links: reading one, resolving those along a path, and the path of
// an open descriptor. The one place the tool reads a link.
#pragma once

#include <fcntl.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ks {

// Symbolic links followed at most in the walk of one path, links inside
// targets included: the kernel's own limit on Linux, so that the tool gives
// up where an open of the same path fails with ELOOP. resolveLinks fails past
// it ("too many links in PATH"); descriptorNamedBy (descriptor_path.h) names
// no descriptor and creationPath (file_identity.h) stops following the link
// at the end of the path.
constexpr int kMaxLinks = 40;

// The target of the symbolic link `path` (relative to the folder open as
// `dirFd`, or to the working directory), read whole whatever its length.
// Nothing, with errno set, when it cannot be read: EINVAL when `path` is no
// link, ENOENT when it is missing. (Most callers ask of every name on a
// path, so no error value is made for the common "no link".)
//
// Example: with "out" -> "data/new.jsonl", readLinkTarget("out") gives
// "data/new.jsonl"; readLinkTarget("data") gives nothing (EINVAL) when "data"
// is a folder.
std::optional<std::string> readLinkTarget(const std::string& path, int dirFd = AT_FDCWD);

// Replaces every symbolic link met while walking `path` by its target (links
// inside targets included, at most kMaxLinks in all) and cleans the result
// lexically. A relative path stays relative unless a link leads to an
// absolute path. Fails on a missing element, a non-directory in the middle,
// no permission or too many links.
Result<std::string> resolveLinks(std::string_view path);

// The path of the file open as `fd`, as the system records it (the link under
// /proc/self/fd on Linux, F_GETPATH on macOS); where the system does not
// tell, or tells no absolute path, the path `openedAs` with every link
// resolved by realpath. Empty when neither works.
std::string pathOfDescriptor(int fd, const std::string& openedAs);

}  // namespace ks
