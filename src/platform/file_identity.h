// Which file a path names: by device and inode where it exists, by where an
// open would create it where it does not yet.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace ks {

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool regular = false;  // a regular file (not a device, pipe, socket or folder)

  bool sameFile(const FileIdentity& o) const { return dev == o.dev && ino == o.ino; }
};

// The identity of the file at `path`, symbolic links followed; nothing when
// stat fails (the path names no file, or cannot be examined).
std::optional<FileIdentity> identityOf(const std::string& path);

// Where opening `path` for writing with creation would create the file: the
// path made absolute against the working directory, a dangling symbolic link
// at its end followed to its target (links to links included), the links of
// the folder resolved, the result cleaned lexically. Where the folder cannot
// be resolved (it is missing, say) its text is only cleaned. Meant for a path
// that names no file yet; two such paths that give the same text would make
// the same file.
//
// Example: in /home/u/proj, with "out" -> "data/new.jsonl" dangling and "data"
// -> "/srv/store", "out" and "/srv/./store/new.jsonl" both give
// "/srv/store/new.jsonl".
std::string creationPath(const std::string& path);

}  // namespace ks
