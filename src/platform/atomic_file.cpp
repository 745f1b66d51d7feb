#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace ks {

namespace {

WriteFunction gWrite = nullptr;

ssize_t doWrite(int fd, const void* data, size_t size) {
  return gWrite ? gWrite(fd, data, size) : ::write(fd, data, size);
}

Error osError(const std::string& op, const std::string& path, int errnum) {
  return Error::wrap(op + " " + path, Error::fromErrno(errnum));
}

std::string dirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows a chain of symbolic links at `path` (at most 255) to the path that
// an open() through it would create or replace.
Result<std::string> finalTarget(const std::string& path) {
  std::string current = path;
  for (int i = 0; i < 256; ++i) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size());
    if (n < 0) return fail(osError("readlink", current, errno));
    std::string link(buf.data(), static_cast<size_t>(n));
    current = (link[0] == '/') ? link : dirName(current) + "/" + link;
  }
  return fail(osError("open", path, ELOOP));
}

mode_t currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

void setWriteFunctionForTesting(WriteFunction fn) { gWrite = fn; }

Result<AtomicFile> AtomicFile::create(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail(osError("open", path, EISDIR));
    if (!S_ISREG(st.st_mode)) {
      // A device, pipe or socket at the path (such as /dev/null, /dev/stderr
      // or a FIFO read by another program) is written to directly: replacing
      // it with a regular file would break what the path stands for.
      int fd;
      do {
        fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) return fail(osError("open", path, errno));
      return AtomicFile(path, std::string(), fd);
    }
  }
  Result<std::string> target = finalTarget(path);
  if (!target) return fail(target.error());
  std::string temp = dirName(*target) + "/." + baseName(*target) + ".tmp-XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(osError("open", path, errno));
  return AtomicFile(std::move(*target), std::move(temp), fd);
}

AtomicFile::AtomicFile(std::string target, std::string temp, int fd)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}

AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : target_(std::move(o.target_)),
      temp_(std::move(o.temp_)),
      fd_(o.fd_),
      written_(o.written_),
      handedOver_(o.handedOver_) {
  o.fd_ = -1;
  o.temp_.clear();
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Status AtomicFile::write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = doWrite(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(osError("write", temp_.empty() ? target_ : temp_, errno));
    }
    if (n == 0) return fail(osError("write", temp_.empty() ? target_ : temp_, EIO));
    data.remove_prefix(static_cast<size_t>(n));
    written_ += static_cast<size_t>(n);
  }
  // Large files are handed to the disk while later rows are still being
  // encoded, so that the final sync has little left to wait for. A failure
  // here is reported by that sync.
  if (!temp_.empty() && written_ - handedOver_ >= kWritebackStep) {
    ::sync_file_range(fd_, static_cast<off_t>(handedOver_), static_cast<off_t>(written_ - handedOver_),
                      SYNC_FILE_RANGE_WRITE);
    handedOver_ = written_;
  }
  return {};
}

Status AtomicFile::commit() {
  if (temp_.empty()) {
    // Written in place (not a regular file): nothing to sync or rename.
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0 && errno != EINTR) return fail(osError("close", target_, errno));
    return {};
  }
  // An existing target keeps its permission bits and, where allowed, its
  // owner; a new one gets 0644 less the umask.
  struct stat st;
  mode_t mode;
  if (::stat(target_.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
      // Not permitted for other users' files; the new file stays ours.
    }
  } else {
    mode = 0644 & ~currentUmask();
  }
  if (::fchmod(fd_, mode) != 0) return fail(osError("chmod", temp_, errno));
  if (::fsync(fd_) != 0) return fail(osError("sync", temp_, errno));
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) return fail(osError("close", temp_, errno));
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(osError("rename", temp_, errno));
  temp_.clear();
  // Make the rename itself durable; a failure here loses nothing.
  int dir = ::open(dirName(target_).c_str(), O_RDONLY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace ks
