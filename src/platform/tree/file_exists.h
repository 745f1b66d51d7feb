// The existence test used for knowledge files and file anchors.
#pragma once

#include <string>

namespace ks {

// True when `path` can be stat'ed (following symbolic links) and is not a
// directory; every failure of stat gives false.
bool fileExists(const std::string& path);

}  // namespace ks
