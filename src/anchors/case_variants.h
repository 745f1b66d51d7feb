// Finding a file under the project root whose path differs from a file
// anchor's only in letter case.
//
// Anchors come from lower-cased content, so "Edit src/App.tsx" names
// "src/app.tsx". Where file names are compared byte for byte, that path is
// missing although src/App.tsx exists; this lookup finds it. Each name below
// the root is compared through the tool's simple lower-case mapping
// (text/unicode.h), so "Src", "SRC" and "src" all match the component "src",
// and a name spelt with the Kelvin sign matches "k". The root itself is taken
// exactly as configured.
//
// Example, root "proj": anyIsFile("proj/src/app.tsx") is true when
// proj/Src/App.tsx, proj/src/APP.TSX or any other spelling exists as a
// non-directory; false when the only variants are folders, dangling links or
// lie in a folder that may not be read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/tree/folder_names.h"

namespace ks {

// What every path below `root` begins with, as FileAnchors::pathUnderRoot
// writes it: "/" below "/", "" below "." (the working directory, whose paths
// are relative) and below no root, root + "/" below any other root.
std::string rootPrefix(const std::string& root);

class CaseVariants {
 public:
  // `projectRoot` as configured, not empty: "/", "." or a clean path.
  explicit CaseVariants(std::string projectRoot);

  // `full` is a path that pathUnderRoot gave for this root (rootPrefix, then
  // the cleaned relative part). True when some path that differs from `full`
  // only in the letter case of the names below the root exists as a
  // non-directory: stat, following links, says so. Every combination of
  // variants is tried: one folder variant may hold the file where another
  // does not. A folder that cannot be read holds no variant.
  bool anyIsFile(std::string_view full);

 private:
  // One folder's listing, kept for the run: every name with its lower-cased
  // form, sorted by that form so that all spellings of a name sit together.
  struct Folder {
    bool readable = false;  // false: the folder could not be read whole; no variant is found in it
    std::string text;       // each name followed by its lower-cased form, back to back
    struct Name {
      uint32_t at;        // the name at text[at, at + size)
      uint32_t size;
      uint32_t lowerSize;  // its lower-cased form right after it
      ListedKind kind;
    };
    std::vector<Name> names;
    std::string_view nameOf(const Name& n) const { return std::string_view(text).substr(n.at, n.size); }
    std::string_view lowerOf(const Name& n) const {
      return std::string_view(text).substr(n.at + n.size, n.lowerSize);
    }
  };
  static constexpr uint32_t kNoFolder = UINT32_MAX;

  // The folder at `path` ("" stands for the working directory), listed on
  // its first use under any path that reaches it; kNoFolder when it cannot
  // be opened as a folder.
  uint32_t folderAt(const std::string& path);
  Folder readFolder(FolderReader& reader);

  std::string root_;
  std::string prefix_;  // rootPrefix(root_)
  std::vector<std::unique_ptr<Folder>> folders_;
  std::unordered_map<std::string, uint32_t> byPath_;           // path as walked -> folder
  std::unordered_map<FileIdentity, uint32_t, FileIdentityHash> byId_;  // the folder itself -> its listing

  // Reused from walk to walk.
  std::vector<std::string> lowered_;  // the lower-cased components of the path asked
  std::string lowerName_;
};

}  // namespace ks
