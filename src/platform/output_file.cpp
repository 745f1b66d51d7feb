#include "platform/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "base/mix_bits.h"
#include "platform/descriptor_path.h"
#include "platform/file_metadata.h"
#include "platform/folder.h"
#include "platform/signals.h"

namespace ks {

namespace {

WriteFunction gWrite = nullptr;
bool gFlush = true;

ssize_t doWrite(int fd, const void* data, size_t size) {
  return gWrite ? gWrite(fd, data, size) : ::write(fd, data, size);
}

Error osError(const std::string& op, const std::string& path, int errnum) {
  return Error::wrap(op + " " + path, Error::fromErrno(errnum));
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Flushes a file's data to the disk. On macOS fsync() only hands the data to
// the drive, whose cache may still lose it; F_FULLFSYNC flushes that cache.
int flushFile(int fd) {
  if (!gFlush) return 0;
#if defined(__APPLE__)
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  return ::fsync(fd);
}

// Writes all of `data` at `offset` onward.
bool writeAllAt(int fd, const char* data, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// A copy of descriptor `n` when it is open for writing on the file `st`
// describes; -1 otherwise. Writing through it keeps the caller's offset and
// append mode: "-active-file /dev/stdout >> log" adds to the log.
int writableCopyOf(int n, const struct stat& st) {
  int flags = ::fcntl(n, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return -1;
  struct stat nst;
  if (::fstat(n, &nst) != 0 || !sameFile(nst, st)) return -1;
  return ::fcntl(n, F_DUPFD_CLOEXEC, 0);
}

void splitPath(const std::string& path, std::string& dir, std::string& name) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir.assign(1, '.');
    name = path;
  } else {
    dir.assign(path, 0, slash == 0 ? 1 : slash);
    name.assign(path, slash + 1, std::string::npos);
  }
}

// The path of the file open as `fd`, as the system records it; empty when it
// cannot tell. The link under /proc is read into a buffer that grows until
// the whole target fits (the size lstat reports for such links is not the
// length of the target).
std::string pathOfDescriptor(int fd, const std::string& openedAs) {
#if defined(__linux__)
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) break;
    if (static_cast<size_t>(n) < buf.size()) {
      std::string path(buf.data(), static_cast<size_t>(n));
      if (!path.empty() && path[0] == '/') return path;
      break;
    }
    buf.resize(buf.size() * 2);
  }
#elif defined(__APPLE__)
  char buf[PATH_MAX];
  if (::fcntl(fd, F_GETPATH, buf) == 0) return buf;
#else
  (void)fd;
#endif
  // Without /proc: the path with every link resolved.
  char* real = ::realpath(openedAs.c_str(), nullptr);
  if (!real) return "";
  std::string path = real;
  ::free(real);
  return path;
}

// The longest temporary name the directory takes.
size_t maxNameLength(int dirFd) {
  long max = ::fpathconf(dirFd, _PC_NAME_MAX);
  return max > 0 ? static_cast<size_t>(max) : 255;
}

// ".<name>.tmp-XXXXXX" with six random letters and digits; the name part is
// shortened (at a UTF-8 character boundary) so the whole fits `maxLen`.
std::string tempNameFor(const std::string& name, size_t maxLen, uint64_t seed) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr size_t kFixed = 1 + 5 + 6;  // ".", ".tmp-", six letters
  size_t keep = name.size();
  if (keep + kFixed > maxLen) {
    keep = maxLen > kFixed ? maxLen - kFixed : 0;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string out;
  out.reserve(keep + kFixed);
  out.push_back('.');
  out.append(name, 0, keep);
  out.append(".tmp-");
  for (int i = 0; i < 6; ++i) {
    out.push_back(kLetters[seed % 62]);
    seed /= 62;
  }
  return out;
}

}  // namespace

void setWriteFunctionForTesting(WriteFunction fn) { gWrite = fn; }
void setFlushToDisk(bool on) { gFlush = on; }

Result<OutputFile> OutputFile::open(const std::string& path) {
  OutputFile f;
  f.path_ = path;
  do {
    f.fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  } while (f.fd_ < 0 && errno == EINTR);
  if (f.fd_ < 0) return fail(osError("open", path, errno));
  if (::fstat(f.fd_, &f.target_) != 0) return fail(osError("stat", path, errno));
  const int named = descriptorNamedBy(path);
  if (named >= 0) {
    // A path naming one of the tool's descriptors: the caller holds that
    // file open (a shell redirection, say), so the bytes go through the
    // descriptor itself, at its offset, and the file is never replaced.
    if (int copy = writableCopyOf(named, f.target_); copy >= 0) {
      ::close(f.fd_);
      f.fd_ = copy;
      f.mode_ = Mode::stream;
      return f;
    }
  }
  if (!S_ISREG(f.target_.st_mode)) {
    // A device, pipe or socket (the null device, a terminal, a FIFO read by
    // another program) stays what it is and takes the bytes as they come.
    f.mode_ = Mode::stream;
    return f;
  }
  f.mode_ = Mode::inPlace;
  if (named < 0 && f.target_.st_nlink == 1) f.prepareReplace();
  return f;
}

// Switches to Mode::replace when the reached file can be replaced without
// losing its identity: its directory is known and writable, and a new file
// there can be given its owner. Otherwise the mode stays Mode::inPlace.
void OutputFile::prepareReplace() {
  struct stat st;
  std::string reachedPath = path_;
  if (::lstat(path_.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || !sameFile(st, target_)) {
    reachedPath = pathOfDescriptor(fd_, path_);
    if (reachedPath.empty()) return;
  }
  splitPath(reachedPath, dir_, name_);
  int dirFd = openFolder(dir_);
  if (dirFd < 0) return;
  // The name must still lead to the file the open reached, and a temporary
  // file made beside it must be one that can be renamed or removed again (an
  // append-only folder would keep every one of them).
  if (::fstatat(dirFd, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(st, target_) ||
      folderKeepsNames(dirFd)) {
    ::close(dirFd);
    return;
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t seed = mixBits(static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32) ^
                      reinterpret_cast<uintptr_t>(this));
  const size_t maxLen = maxNameLength(dirFd);
  int tempFd = -1;
  std::string tempName;
  for (int attempt = 0; attempt < 100 && tempFd < 0; ++attempt) {
    tempName = tempNameFor(name_, maxLen, seed = mixBits(seed + 1));
    {
      // Created and recorded for the stop handler as one step.
      StopSignalsHeld held;
      tempFd = ::openat(dirFd, tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (tempFd >= 0) cleanupTempFileOnStop(dirFd, tempName);
    }
    if (tempFd < 0 && errno != EEXIST && errno != EINTR) break;
  }
  if (tempFd < 0) {
    // Typically a directory the user cannot write: the file is then written
    // in place, which its own permission already allows.
    ::close(dirFd);
    return;
  }
  dirFd_ = dirFd;
  tempName_ = std::move(tempName);
  tempFd_ = tempFd;
  mode_ = Mode::replace;
  // The replacement must belong to the same owner and group, or the rename
  // would hand another user's file to this one.
  if (::fstat(tempFd_, &st) != 0 ||
      ((st.st_uid != target_.st_uid || st.st_gid != target_.st_gid) &&
       ::fchown(tempFd_, target_.st_uid, target_.st_gid) != 0)) {
    discard();
    mode_ = Mode::inPlace;
  }
}

OutputFile::OutputFile(OutputFile&& o) noexcept
    : path_(std::move(o.path_)),
      mode_(o.mode_),
      fd_(o.fd_),
      target_(o.target_),
      kept_(std::move(o.kept_)),
      dir_(std::move(o.dir_)),
      name_(std::move(o.name_)),
      dirFd_(o.dirFd_),
      tempName_(std::move(o.tempName_)),
      tempFd_(o.tempFd_),
      written_(o.written_),
      handedOver_(o.handedOver_) {
  o.fd_ = -1;
  o.dirFd_ = -1;
  o.tempFd_ = -1;
  o.tempName_.clear();
}

OutputFile::~OutputFile() {
  discard();
  if (fd_ >= 0) ::close(fd_);
}

std::string OutputFile::tempPath() const { return (dir_ == "/" ? "" : dir_) + "/" + tempName_; }

void OutputFile::discard() {
  if (tempFd_ >= 0) ::close(tempFd_);
  tempFd_ = -1;
  if (!tempName_.empty()) {
    StopSignalsHeld held;
    ::unlinkat(dirFd_, tempName_.c_str(), 0);
    clearTempFileOnStop();
    tempName_.clear();
  }
  if (dirFd_ >= 0) ::close(dirFd_);
  dirFd_ = -1;
}

Status OutputFile::write(std::string_view data) {
  if (mode_ == Mode::inPlace) {
    kept_.append(data);
    return {};
  }
  const int fd = mode_ == Mode::replace ? tempFd_ : fd_;
  while (!data.empty()) {
    ssize_t n = doWrite(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      // The outer context already names the output; only the temporary
      // file needs its own name.
      if (mode_ == Mode::replace) return fail(osError("write", tempPath(), err));
      return fail(Error::fromErrno(err));
    }
    data.remove_prefix(static_cast<size_t>(n));
    written_ += static_cast<size_t>(n);
  }
#if defined(__linux__) && !defined(KS_PORTABLE)
  // Large files are handed to the disk while later rows are still being
  // encoded, so that the final flush has little left to wait for. A failure
  // here is reported by that flush.
  if (mode_ == Mode::replace && gFlush && written_ - handedOver_ >= kWritebackStep) {
    ::sync_file_range(tempFd_, static_cast<off_t>(handedOver_), static_cast<off_t>(written_ - handedOver_),
                      SYNC_FILE_RANGE_WRITE);
    handedOver_ = written_;
  }
#endif
  return {};
}

Status OutputFile::commit(const BeforeChange& beforeChange) {
  switch (mode_) {
    case Mode::stream: {
      int rc = ::close(fd_);
      fd_ = -1;
      if (rc != 0 && errno != EINTR) return fail(osError("close", path_, errno));
      return {};
    }
    case Mode::inPlace: {
      if (Status s = beforeChange(target_); !s) return s;
      StopSignalsHeld held;
      bool touched;
      return writeInPlace(-1, kept_, static_cast<off_t>(kept_.size()), touched);
    }
    case Mode::replace:
      return commitReplace(beforeChange);
  }
  return {};
}

Status OutputFile::commitReplace(const BeforeChange& beforeChange) {
  // The file as it is now (its mode, ACL or attributes may have changed
  // during the run). The new file already has its owner; it gets everything
  // else the file carries, or, where any of it cannot be given to it, the
  // file is written in place, which keeps all of it.
  struct stat now;
  if (::fstat(fd_, &now) != 0) return fail(osError("stat", path_, errno));
  const bool carried = carryMetadata(fd_, now, tempFd_).has_value();
  if (carried && flushFile(tempFd_) != 0) return fail(osError("sync", tempPath(), errno));
  if (Status s = beforeChange(now); !s) return s;
  if (carried) {
    // The name must still lead to the file that was opened: a file put there
    // by someone else meanwhile is not this run's to replace.
    struct stat named;
    if (::fstatat(dirFd_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(named, now)) {
      return fail(Error(path_ + " changed during the run"));
    }
    int renameErr = 0;
    {
      StopSignalsHeld held;
      if (::renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str()) == 0) {
        clearTempFileOnStop();
        tempName_.clear();
      } else {
        renameErr = errno;
      }
    }
    if (renameErr == 0) {
      // Makes the rename itself durable (on macOS out of the drive's cache
      // too); a failure here loses nothing.
      flushFile(dirFd_);
      discard();
      ::close(fd_);
      fd_ = -1;
      return {};
    }
    // A file mounted over another (EBUSY), a name on another file system
    // than its directory (EXDEV) or a rename the directory refuses (EPERM)
    // cannot be replaced; the complete temporary file is copied over it in
    // place.
    if (renameErr != EBUSY && renameErr != EXDEV && renameErr != EPERM) {
      return fail(osError("rename", tempPath(), renameErr));
    }
  }
  // The temporary file stays until the copy is complete: a stop signal waits
  // for it, and a copy that failed after the old content was reached leaves
  // the only complete new content there, named in the error.
  StopSignalsHeld held;
  bool touched;
  Status copied = writeInPlace(tempFd_, {}, static_cast<off_t>(written_), touched);
  if (!copied && touched) {
    clearTempFileOnStop();
    copied = fail(Error::wrap("", copied.error(), " (the new content is kept in " + tempPath() + ")"));
    tempName_.clear();
  }
  discard();
  return copied;
}

// Writes bytes [from, to) of the new content at the same offsets of the
// reached file. The content is `source`, or the file open as `sourceFd` when
// that is not -1. Returns the failure's text, naming the file that failed.
Status OutputFile::copyRange(int sourceFd, std::string_view source, off_t from, off_t to) {
  if (from >= to) return {};
  if (sourceFd < 0) {
    if (!writeAllAt(fd_, source.data() + from, static_cast<size_t>(to - from), from)) {
      return fail(osError("write", path_, errno));
    }
    return {};
  }
  std::vector<char> buf(size_t{1} << 20);
  for (off_t at = from; at < to;) {
    const size_t want = static_cast<size_t>(std::min<off_t>(to - at, static_cast<off_t>(buf.size())));
    ssize_t n = ::pread(sourceFd, buf.data(), want, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(osError("read", tempPath(), n < 0 ? errno : EIO));
    if (!writeAllAt(fd_, buf.data(), static_cast<size_t>(n), at)) return fail(osError("write", path_, errno));
    at += n;
  }
  return {};
}

// Writes the new content (`source`, or the first `size` bytes of the file
// open as `sourceFd` when that is not -1) over the reached file and cuts it
// to its length. Every failure the system reports for want of room is found
// before the old content is touched, on every file system: a content longer
// than the file's size limit is refused outright, and the part of the new
// content that lies beyond the old end is written and flushed first; if that
// fails, the file is cut back to its old length, whole. Only then are the old
// bytes overwritten from the start. `touched` tells the caller whether the
// old content was reached. The caller holds the stop signals throughout, so
// that a stop lets the write finish before it ends the tool.
Status OutputFile::writeInPlace(int sourceFd, std::string_view source, off_t size, bool& touched) {
  touched = false;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(size) > limit.rlim_cur) {
    return fail(osError("write", path_, EFBIG));
  }
  struct stat now;
  if (::fstat(fd_, &now) != 0) return fail(osError("stat", path_, errno));
  const off_t oldSize = now.st_size;
  if (size > oldSize) {
    Status grown = copyRange(sourceFd, source, oldSize, size);
    if (grown && flushFile(fd_) != 0) grown = fail(osError("sync", path_, errno));
    if (!grown) {
      while (::ftruncate(fd_, oldSize) != 0 && errno == EINTR) {
      }
      return grown;
    }
  }
  touched = true;
  if (Status s = copyRange(sourceFd, source, 0, std::min(oldSize, size)); !s) return s;
  if (::ftruncate(fd_, size) != 0) return fail(osError("truncate", path_, errno));
  if (flushFile(fd_) != 0) return fail(osError("sync", path_, errno));
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0 && errno != EINTR) return fail(osError("close", path_, errno));
  return {};
}

}  // namespace ks
