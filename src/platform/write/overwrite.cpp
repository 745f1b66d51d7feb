#include "platform/write/overwrite.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/os/system_calls.h"

namespace ks {

namespace {

// Writes all of `data` at `offset` onward; 0 or the errno.
int writeAllAt(const SystemCalls& sc, int fd, const char* data, size_t size, off_t offset) noexcept {
  while (size > 0) {
    const ssize_t n = sc.pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return 0;
}

// Points `data` at up to `want` bytes of the new content from `at`: in
// memory directly, else read into `buffer`. The count, or -1 with errno.
ssize_t sourceBytes(const SystemCalls& sc, const OverwriteSource& s, off_t at, size_t want, std::span<char> buffer,
                    const char*& data) noexcept {
  if (s.fd < 0) {
    data = s.bytes.data() + at;
    return static_cast<ssize_t>(want);
  }
  want = std::min(want, buffer.size());
  for (;;) {
    const ssize_t n = sc.pread(s.fd, buffer.data(), want, at);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return -1;
    data = buffer.data();
    return n;
  }
}

// Copies bytes [from, end) of the file (read through `readFd`) down to `to`
// (to < from), front to back; 0 or the errno.
int copyDown(const SystemCalls& sc, int fd, int readFd, off_t from, off_t end, off_t to,
             std::span<char> buffer) noexcept {
  if (readFd < 0) return EBADF;
  while (from < end) {
    const size_t want = static_cast<size_t>(std::min<off_t>(end - from, static_cast<off_t>(buffer.size())));
    const ssize_t n = sc.pread(readFd, buffer.data(), want, from);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    if (int err = writeAllAt(sc, fd, buffer.data(), static_cast<size_t>(n), to); err != 0) return err;
    from += n;
    to += n;
  }
  return 0;
}

// Moves everything from `from` to the end of the file (bytes another process
// appended) down to `to`, looking again for more until none comes, and cuts
// the file after it; 0 or the errno.
int moveTailDown(const SystemCalls& sc, int fd, int readFd, off_t from, off_t to, std::span<char> buffer) noexcept {
  for (;;) {
    struct stat st;
    if (sc.fstat(fd, &st) != 0) return errno;
    if (st.st_size <= from) break;
    if (int err = copyDown(sc, fd, readFd, from, st.st_size, to, buffer); err != 0) return err;
    to += st.st_size - from;
    from = st.st_size;
  }
  while (sc.ftruncate(fd, to) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Unsupported: the file system has no shared blocks to give their own.
bool noUnsharing(int err) { return err == EOPNOTSUPP || err == ENOSYS || err == EINVAL || err == ENOTTY; }

}  // namespace

OverwriteOutcome overwrite(int fd, int readFd, off_t oldSize, const OverwriteSource& source,
                           std::span<char> buffer) noexcept {
  const SystemCalls& sc = systemCalls();
  const off_t newSize = source.size;
  OverwriteOutcome out;
  auto failAt = [&out](OverwriteStep step, int err) {
    out.failed = step;
    out.err = err;
    return out;
  };
  // A restore that fails leaves more than the old content: the caller must
  // then keep the new content's copy and name it.
  auto restored = [&out](int err) {
    if (err == 0) return;
    out.restoreErr = err;
    out.touched = true;
  };

  // 1. A write from offset 0 would be cut short at the limit and tear a
  // longer old file.
  struct rlimit limit;
  if (sc.fileSizeLimit(&limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(newSize) > limit.rlim_cur) {
    return failAt(OverwriteStep::sizeLimit, EFBIG);
  }
  struct stat st;
  if (sc.fstat(fd, &st) != 0) return failAt(OverwriteStep::grow, errno);
  if (st.st_size != oldSize) return failAt(OverwriteStep::changed, 0);

  // 2. The part beyond the old end, appended: each write lands at the end
  // of the file as it is then, so a line another process appends is never
  // overwritten; where it lands between two of ours, the new bytes are taken
  // out again and the run fails as changed.
  if (newSize > oldSize) {
    if (sc.setAppend(fd, true) != 0) return failAt(OverwriteStep::grow, errno);
    off_t at = oldSize;
    int err = 0;
    OverwriteStep step = OverwriteStep::none;
    off_t foreignFrom = 0, foreignTo = 0, oursTo = 0;  // a foreign range before our last write
    while (at < newSize) {
      const char* data = nullptr;
      const ssize_t got = sourceBytes(sc, source, at, static_cast<size_t>(newSize - at), buffer, data);
      if (got < 0) {
        step = OverwriteStep::readSource;
        err = errno;
        break;
      }
      const ssize_t n = sc.write(fd, data, static_cast<size_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        step = OverwriteStep::grow;
        err = n < 0 ? errno : EIO;
        break;
      }
      const off_t end = sc.offset(fd);
      if (end < 0) {
        step = OverwriteStep::grow;
        err = errno;
        break;
      }
      if (end - n != at) {
        foreignFrom = at;
        foreignTo = end - n;
        oursTo = end;
        step = OverwriteStep::changed;
        break;
      }
      at += n;
    }
    const int appendErr = sc.setAppend(fd, false) == 0 ? 0 : errno;
    if (step == OverwriteStep::none && appendErr != 0) {
      step = OverwriteStep::grow;
      err = appendErr;
    }
    if (step == OverwriteStep::none && sc.flush(fd) != 0) {
      step = OverwriteStep::flushGrowth;
      err = errno;
    }
    if (step != OverwriteStep::none) {
      // The old content, then whatever others appended, with none of ours.
      off_t to = oldSize;
      off_t tailFrom = at;
      int restore = 0;
      if (step == OverwriteStep::changed) {
        restore = copyDown(sc, fd, readFd, foreignFrom, foreignTo, to, buffer);
        to += foreignTo - foreignFrom;
        tailFrom = oursTo;
      }
      if (int moved = moveTailDown(sc, fd, readFd, tailFrom, to, buffer); restore == 0) restore = moved;
      restored(restore);
      return failAt(step, err);
    }
  }

  // 3. Blocks shared with a reflinked copy would need new room when
  // overwritten; they get their own now, while a failure changes nothing.
  const off_t common = std::min(oldSize, newSize);
  if (common > 0 && sc.unshare(fd, 0, common) != 0 && !noUnsharing(errno)) {
    const int err = errno;
    if (newSize > oldSize) restored(moveTailDown(sc, fd, readFd, newSize, oldSize, buffer));
    return failAt(OverwriteStep::unshare, err);
  }

  // 4. The old bytes.
  out.touched = true;
  for (off_t at = 0; at < common;) {
    const char* data = nullptr;
    const ssize_t got = sourceBytes(sc, source, at, static_cast<size_t>(common - at), buffer, data);
    if (got < 0) return failAt(OverwriteStep::readSource, errno);
    if (int err = writeAllAt(sc, fd, data, static_cast<size_t>(got), at); err != 0) {
      return failAt(OverwriteStep::write, err);
    }
    at += got;
  }
  if (newSize < oldSize) {
    if (int err = moveTailDown(sc, fd, readFd, oldSize, newSize, buffer); err != 0) return failAt(OverwriteStep::cut, err);
  }
  if (sc.flush(fd) != 0) return failAt(OverwriteStep::flush, errno);
  return out;
}

}  // namespace ks
