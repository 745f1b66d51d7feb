/*
 * Compares two fstat results, one from an input's open and one from the end of its reading, and
 * keeps the outcome as a snapshot. Before an output changes, each watched snapshot that concerns
 * the same file is held against a fresh stat of its path. That check leaves the matching indices
 * in checked_, which forgetChecked then uses, so it acts on the latest check only.
 */
#include "platform/read/input_snapshot.h"

#include <algorithm>
#include <cerrno>

#include "platform/os/file_identity.h"

namespace ks {

namespace {

timespec modificationTime(const struct stat& st) {
#if defined(__APPLE__)
  return st.st_mtimespec;
#else
  return st.st_mtim;
#endif
}

}  // namespace

Result<struct stat> statOpened(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(Error::fromErrno(errno));
  return st;
}

Result<InputSnapshot> snapshotAfterReading(const std::string& path, int fd, const struct stat& opened, off_t bytesRead) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(Error::fromErrno(errno));
  InputSnapshot snapshot;
  snapshot.path = path;
  snapshot.existed = true;
  snapshot.dev = opened.st_dev;
  snapshot.ino = opened.st_ino;
  // What was read, not what fstat sees now: a line appended after the last
  // read must count as a change.
  snapshot.size = bytesRead;
  snapshot.mtime = modificationTime(opened);
  const timespec m = modificationTime(st);
  snapshot.changedWhileRead = !sameFile(st, opened.st_dev, opened.st_ino) || st.st_size != opened.st_size ||
                           bytesRead != opened.st_size || m.tv_sec != snapshot.mtime.tv_sec ||
                           m.tv_nsec != snapshot.mtime.tv_nsec;
  return snapshot;
}

InputSnapshot snapshotOfMissing(const std::string& path) {
  InputSnapshot snapshot;
  snapshot.path = path;
  return snapshot;
}

Status InputWatch::checkBeforeChanging(const struct stat& output) {
  checked_.clear();
  for (size_t i = 0; i < snapshots_.size(); ++i) {
    const InputSnapshot& in = snapshots_[i];
    struct stat now;
    const bool present = ::stat(in.path.c_str(), &now) == 0;
    const bool leadsToOutput = present && sameFile(now, output.st_dev, output.st_ino);
    // Either match is enough: the recorded inode still catches an input whose path has since been
    // moved or removed, which then fails below as not present.
    if (!(in.existed && sameFile(output, in.dev, in.ino)) && !leadsToOutput) continue;
    checked_.push_back(i);
    bool unchanged;
    if (in.changedWhileRead) {
      unchanged = false;
    } else if (in.existed) {
      const timespec m = present ? modificationTime(now) : timespec{};
      unchanged = present && sameFile(now, in.dev, in.ino) && now.st_size == in.size && m.tv_sec == in.mtime.tv_sec &&
                  m.tv_nsec == in.mtime.tv_nsec;
    } else {
      // Here `now` is filled: an input without a recorded inode gets past the filter only through
      // leadsToOutput, which needs a successful stat.
      unchanged = now.st_size == 0;
    }
    if (!unchanged) return fail(Error(in.path + " changed during the run"));
  }
  return {};
}

void InputWatch::forgetChecked() {
  // Indices were stored in ascending order, so erasing from the back keeps the rest valid: with 0
  // and 2, erasing 0 first would shift 2 to 1.
  for (size_t k = checked_.size(); k-- > 0;) snapshots_.erase(snapshots_.begin() + static_cast<ptrdiff_t>(checked_[k]));
  checked_.clear();
}

}  // namespace ks
