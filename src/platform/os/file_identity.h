// Which file a path names: by device and inode where it exists, by where an
// open would create it where it does not yet. The one test of "the same file"
// for the whole tool.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ks {

// A file by identity: two paths, or a path and a descriptor, with equal
// identities reach the same file (one file has one kind, so equal exactly
// when sameFile).
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool regular = false;  // a regular file (not a device, pipe, socket or folder)
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// For maps keyed by a file's identity (the folders already listed, say).
struct FileIdentityHash {
  size_t operator()(const FileIdentity& id) const {
    return std::hash<uint64_t>{}(static_cast<uint64_t>(id.dev) * 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(id.ino));
  }
};

// The same file: the same device and inode.
inline bool sameFile(dev_t devA, ino_t inoA, dev_t devB, ino_t inoB) { return devA == devB && inoA == inoB; }
inline bool sameFile(const FileIdentity& a, const FileIdentity& b) { return sameFile(a.dev, a.ino, b.dev, b.ino); }
inline bool sameFile(const struct stat& a, const struct stat& b) {
  return sameFile(a.st_dev, a.st_ino, b.st_dev, b.st_ino);
}
inline bool sameFile(const struct stat& st, dev_t dev, ino_t ino) { return sameFile(st.st_dev, st.st_ino, dev, ino); }

// The identity of the file at `path`, symbolic links followed; nothing when
// stat fails (the path names no file, or cannot be examined).
std::optional<FileIdentity> identityOf(const std::string& path);

// Where opening `path` for writing with creation would create the file: the
// path made absolute against the working directory, a dangling symbolic link
// at its end followed to its target (links to links included, at most
// kMaxLinks of platform/os/resolve_links.h), the links of
// the folder resolved, the result cleaned lexically. Where the folder cannot
// be resolved (it is missing, say) its text is only cleaned. Meant for a path
// that names no file yet; two such paths that give the same text would make
// the same file.
//
// Example: in /home/u/proj, with "out" -> "data/new.jsonl" dangling and "data"
// -> "/srv/store", "out" and "/srv/./store/new.jsonl" both give
// "/srv/store/new.jsonl".
std::string creationPath(const std::string& path);

// Where an open of a path that names no file yet would create it: the
// folder, by identity, and the name there.
struct CreationPlace {
  FileIdentity folder;
  std::string folderPath;  // the folder as a path, its links resolved
  std::string name;
};

// The place of creationPath(path) when its folder exists; nothing when it
// does not (the open would fail) or the path ends in no name. Two paths with
// one place make the same file, however they reach the folder: through a
// bind mount, a second mount of the file system, a link.
//
// Example: with /mnt/b a bind mount of /srv/a, "/srv/a/out.jsonl" and
// "/mnt/b/out.jsonl" give the same folder and the name "out.jsonl".
std::optional<CreationPlace> creationPlaceOf(const std::string& path);

}  // namespace ks
