#include "platform/file_checks.h"

#include "platform/file_exists.h"

#if !defined(KS_PORTABLE)
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#endif

namespace ks {

#if defined(KS_PORTABLE)

bool FileChecks::isFile(const std::string& path) { return fileExists(path); }

void FileChecks::list(const std::string&, Directory& d) { d.state = Directory::State::unusable; }

#else

namespace {

// Listings kept in all: past this many names, further directories are not
// read and their names are stat'ed, so that memory stays small in a huge
// tree.
constexpr size_t kMaxListedNames = size_t{1} << 18;

// The directory is read with the kernel's getdents64 call itself, which every
// Linux C library lets a program make (the C libraries name its wrapper and
// record differently, or not at all). Each record the kernel fills in: the
// inode (8 bytes), an offset (8), the record's length (2), the entry's type
// (1), then the name ending in NUL; records start 8-byte aligned.
constexpr size_t kRecordLengthAt = 16;
constexpr size_t kTypeAt = 18;
constexpr size_t kNameAt = 19;

ssize_t readDirectoryRecords(int fd, char* buf, size_t size) {
  return static_cast<ssize_t>(::syscall(SYS_getdents64, fd, buf, size));
}

}  // namespace

bool FileChecks::isFile(const std::string& path) {
  // Paths that stat would refuse or read differently (too long, a NUL
  // inside) and those without a directory part are stat'ed.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size() || path.size() >= PATH_MAX ||
      path.find('\0') != std::string::npos) {
    return fileExists(path);
  }
  std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);
  const std::string_view name = std::string_view(path).substr(slash + 1);
  auto it = dirs_.try_emplace(std::move(dir)).first;
  Directory& d = it->second;
  if (d.state == Directory::State::asked) {
    // A few names: stats are cheaper than a listing.
    if (d.asked < kStatsBeforeListing) {
      ++d.asked;
      return fileExists(path);
    }
    list(it->first, d);
  }
  switch (d.state) {
    case Directory::State::missing:
      return false;
    case Directory::State::listed: {
      auto found = d.names.find(name);
      if (found == d.names.end()) return false;
      if (found->second != 2) return found->second == 1;
      return fileExists(path);
    }
    default:
      return fileExists(path);
  }
}

void FileChecks::list(const std::string& dir, Directory& d) {
  d.state = Directory::State::unusable;
  if (listedNames_ >= kMaxListedNames) return;
  int fd;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // No such directory (or a non-directory on the way): stat fails for
    // every path below it alike.
    if (errno == ENOENT || errno == ENOTDIR) d.state = Directory::State::missing;
    return;
  }
  // Only file systems that compare names byte for byte, in a directory that
  // is not case-folded and that this process may search.
  struct statfs fs;
  bool byteNames = ::fstatfs(fd, &fs) == 0 &&
                   (fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == BTRFS_SUPER_MAGIC || fs.f_type == TMPFS_MAGIC);
  int flags = 0;
  byteNames = byteNames && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) == 0;
  byteNames = byteNames && ::faccessat(fd, ".", X_OK, AT_EACCESS) == 0;
  if (!byteNames) {
    ::close(fd);
    return;
  }
  // The entries straight from the kernel, a buffer at a time.
  decltype(d.names) names;
  alignas(8) char buf[32768];
  bool complete = true;
  for (;;) {
    const ssize_t got = readDirectoryRecords(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      complete = got == 0;
      break;
    }
    for (ssize_t at = 0; at < got;) {
      const char* record = buf + at;
      uint16_t length;
      std::memcpy(&length, record + kRecordLengthAt, sizeof length);
      at += length;
      std::string_view n = record + kNameAt;
      if (n == "." || n == "..") continue;
      uint8_t answer = 2;
      switch (static_cast<unsigned char>(record[kTypeAt])) {
        case DT_DIR: answer = 0; break;
        case DT_REG: case DT_FIFO: case DT_SOCK: case DT_CHR: case DT_BLK: answer = 1; break;
        default: break;
      }
      names.emplace(n, answer);
    }
  }
  ::close(fd);
  if (!complete) return;
  listedNames_ += names.size();
  d.names = std::move(names);
  d.state = Directory::State::listed;
  ++listed_;
}

#endif

}  // namespace ks
