// Recognizes text that normalizing leaves exactly as it is, such as stored
// content normalized once already (unless a shell tail can still be trimmed).
#pragma once

#include <string_view>

namespace ks {

// True exactly when normalizeTextInto leaves `text` as it is: nothing to lower-case, no
// shell tail, no "\s" other than single spaces, no White_Space at either end.
bool isNormalForm(std::string_view text);

}  // namespace ks
