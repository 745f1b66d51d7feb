// Resolution of the symbolic links along a path.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace ks {

// Replaces every symbolic link met while walking `path` by its target (links
// inside targets included, at most 255 in all) and cleans the result
// lexically. A relative path stays relative unless a link leads to an
// absolute path. Fails on a missing element, a non-directory in the middle,
// no permission or too many links.
Result<std::string> resolveLinks(std::string_view path);

}  // namespace ks
