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

// A byte string to look for. With `notBeside`, an occurrence counts only
// where the bytes right before and right after it are none of those bytes
// (so "14.1.1" with "0123456789." is not found in "14.1.10"); such an
// occurrence at the very start or end of the file does not count.
struct Needle {
  std::string_view text;
  std::string_view notBeside = {};
};

// Reads the regular file at `path` once, from start to end in large blocks,
// and reports its first `headSize` bytes and which of `needles` (none empty,
// none longer than 4096 bytes) occur in it, also across block boundaries.
// Nothing when the file cannot be opened or read or is not a regular file.
std::optional<FileScan> scanFile(const std::string& path, std::span<const Needle> needles, size_t headSize);
std::optional<FileScan> scanFile(const std::string& path, std::span<const std::string_view> needles, size_t headSize);

}  // namespace ks
