// Lexical path cleaning; never consults the file system.
#pragma once

#include <string>
#include <string_view>

namespace ks {

// Runs of "/" become one; "." elements go; ".." removes the nearest earlier
// element that is not ".." (kept at the start of a relative path, dropped at
// the start of an absolute one); no trailing "/" except for "/" itself; an
// empty result is ".".
std::string cleanPath(std::string_view path);

}  // namespace ks
