// Looking at a file without running it: whether a path is a directory, and
// which byte strings a file holds.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

// True when `path` can be stat'ed (following symbolic links) and is a
// directory.
bool isDirectory(const std::string& path);

// What scanFile saw in a file.
struct FileScan {
  std::string head;         // the first bytes, as many as asked for (fewer in a shorter file)
  std::vector<bool> found;  // found[i]: the file holds needles[i]
};

// Reads the regular file at `path` once, from start to end in large blocks,
// and reports its first `headSize` bytes and which of `needles` (none empty,
// none longer than 4096 bytes) occur in it, also across block boundaries.
// Nothing when the file cannot be opened or read or is not a regular file.
std::optional<FileScan> scanFile(const std::string& path, std::span<const std::string_view> needles, size_t headSize);

}  // namespace ks
