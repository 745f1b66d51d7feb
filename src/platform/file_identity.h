// Whether two file statuses describe the same file.
#pragma once

#include <sys/stat.h>

namespace ks {

// The same file: the same device and inode.
inline bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
inline bool sameFile(const struct stat& st, dev_t dev, ino_t ino) { return st.st_dev == dev && st.st_ino == ino; }

}  // namespace ks
