// The file check of many paths in one run: the answers of fileExists, most
// of them read from one listing of each directory instead of a stat per path.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ks {

// isFile(path) answers exactly as fileExists(path) (stat follows links; an
// existing non-directory), except for changes made to the tree during the
// run. A directory is read once, at the eighth name asked in it (a listing
// costs about as much as seven stats), when its listing gives the same
// answers as stat: the file system compares
// names byte for byte (ext2/3/4, btrfs or tmpfs, the directory not
// case-folded), the directory may be searched, and the listing is complete.
// Names whose listed type is a link or unknown are still stat'ed, and so is
// every name in a directory that does not qualify. A portable build
// (KS_PORTABLE) always stats.
//
// Example: for "proj/src/a.py", "proj/src/b.py", ... "proj/src/z.py", the
// first seven are stat'ed, "proj/src" is read, and the others are answered
// from its listing.
class FileChecks {
 public:
  bool isFile(const std::string& path);

  // Names stat'ed in a directory before it is read.
  static constexpr uint32_t kStatsBeforeListing = 7;

  // How many directories have been read; for the tests.
  size_t listedDirectories() const { return listed_; }

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Directory {
    enum class State : uint8_t { asked, listed, missing, unusable };
    State state = State::asked;
    uint32_t asked = 0;  // names stat'ed so far, while state is asked
    // Listed names -> whether stat would call them a non-directory (1),
    // a directory (0), or must be asked (2: a link or an unknown type).
    std::unordered_map<std::string, uint8_t, NameHash, std::equal_to<>> names;
  };
  void list(const std::string& dir, Directory& d);

  std::unordered_map<std::string, Directory> dirs_;
  size_t listed_ = 0;
  [[maybe_unused]] size_t listedNames_ = 0;  // names in all listings (a portable build lists none)
};

}  // namespace ks
